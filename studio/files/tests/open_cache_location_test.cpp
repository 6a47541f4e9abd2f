#include "studio/files/open_cache_location.hpp"

#include <thread>

#include "test_support.hpp"

namespace studio::files {
namespace {

using namespace files_test;
using namespace std::chrono_literals;

class OpenCacheLocation : public FilesTest {
 protected:
  // Both paths lie under the XDG_DATA_HOME that the base fixture points into the scratch folder,
  // so the user's real settings are not touched.
  fs::path location_file() const { return app_dir() / "open-cache-location.json"; }
  fs::path default_root() const { return app_dir() / "open-cache"; }
};

// Here the success carries the prefix and the error stays bare, so tests can match the start of an
// error, and an unexpected success cannot pass for one.
std::string error_of(const JsonResult& r) { return r ? "ok: " + r->dump() : r.error(); }

TEST_F(OpenCacheLocation, WithoutLocationFileTheDefaultRootIsAnsweredAndCreated) {
  auto r = get_open_cache_root();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, default_root().string());
  EXPECT_TRUE(fs::is_directory(default_root()));
  auto d = get_open_cache_default_root();
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, default_root().string());
}

TEST_F(OpenCacheLocation, LocationFileDefectsFallBackToTheDefault) {
  const fs::path chosen = dir_ / "chosen root";
  struct Case {
    std::string contents;
    bool uses_chosen;
  };
  const Case cases[] = {
      {R"({"root":")" + chosen.string() + R"("})", true},
      {R"({"root":"  )" + chosen.string() + R"(\u3000 ","other":1})", true},
      {R"({"root":"relative/dir"})", false},
      {R"({"root":""})", false},
      {R"({"root":"   "})", false},
      {R"({"root":42})", false},
      {R"({"other":"/x"})", false},
      {R"(["/x"])", false},
      {"not json", false},
      {"\xEF\xBB\xBF{\"root\":\"" + chosen.string() + "\"}", false},
      {"{\"root\":\"/tmp/\xFF\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    write_text(location_file(), c.contents);
    auto r = get_open_cache_root();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (c.uses_chosen ? chosen : default_root()).string());
    EXPECT_TRUE(fs::is_directory(c.uses_chosen ? chosen : default_root()));
    // The default command never looks at the file.
    EXPECT_EQ(get_open_cache_default_root().value_or(""), default_root().string());
  }
}

TEST_F(OpenCacheLocation, ConfiguredRootThatCannotBeCreatedIsAnErrorNotTheDefault) {
  write_text(dir_ / "a file", "x");
  // The parent of the configured root is a regular file, so the folder can never be made, although
  // the path itself is well formed.
  write_text(location_file(), R"({"root":")" + (dir_ / "a file" / "cache").string() + R"("})");
  auto r = get_open_cache_root();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("无法创建缓存目录：Not a directory")) << r.error();

  // The application data folder itself blocked by a file.
  fs::remove_all(dir_ / "data");
  // write_text makes "data" a folder and puts a file where the application folder belongs. The
  // location file cannot exist then, so both commands try the default root, each failing with its
  // own wording.
  write_text(dir_ / "data" / "rur.av.aduvaziri", "x");
  EXPECT_TRUE(error_of(get_open_cache_default_root()).starts_with("无法创建默认缓存目录："))
      << error_of(get_open_cache_default_root());
  EXPECT_TRUE(error_of(get_open_cache_root()).starts_with("无法创建缓存目录："));
}

TEST_F(OpenCacheLocation, SetRootStoresTheTrimmedPathCompactly) {
  const fs::path chosen = dir_ / "新 缓存" / "deep";
  auto r = set_open_cache_root("\u3000 " + chosen.string() + "\t");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, chosen.string());
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_FALSE(fs::exists(chosen / ".qv-write-probe"));
  EXPECT_EQ(read_text(location_file()), R"({"root":")" + chosen.string() + R"("})");
  EXPECT_EQ(get_open_cache_root().value_or(""), chosen.string());
  // Only the location file is left: the replacement went through a renamed sibling.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(app_dir())) names.push_back(e.path().filename().string());
  // The default folder open-cache is missing from the list too: reading a configured root must not
  // create it.
  EXPECT_EQ(names, std::vector<std::string>{"open-cache-location.json"});
}

TEST_F(OpenCacheLocation, SetRootFailuresLeaveTheLocationFileAlone) {
  const std::string before = R"({"root":"/previous"})";
  write_text(location_file(), before);
  write_text(dir_ / "a file", "x");
  struct Case {
    std::string path;
    std::string error_prefix;
  };
  // The length 8 keeps the NUL, at index 6, inside the string. The last case passes the check for
  // a full path and fails only when the folder is created.
  const Case cases[] = {
      {"", "缓存位置必须是完整路径。"},
      {"  \u3000", "缓存位置必须是完整路径。"},
      {"relative/cache", "缓存位置必须是完整路径。"},
      {std::string("/tmp/a\0/b", 8), "缓存位置必须是完整路径。"},  // the system would cut it at the NUL
      {(dir_ / "a file" / "sub").string(), "无法创建目录：Not a directory"},
  };
  for (const auto& c : cases) {
    auto r = set_open_cache_root(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
    // The prefix check alone would accept extra text after the full-path message. This demands
    // that message exactly, and in no other case.
    EXPECT_EQ(r.error() == "缓存位置必须是完整路径。", c.error_prefix == "缓存位置必须是完整路径。");
    EXPECT_EQ(read_text(location_file()), before);
  }

  // A probe name planted as a link must not truncate what it points to.
  const fs::path victim = dir_ / "victim.txt";
  write_text(victim, "keep me");
  fs::create_directories(dir_ / "trap");
  // Opening the probe through this link with truncation would empty victim.txt.
  fs::create_symlink(victim, dir_ / "trap" / ".qv-write-probe");
  auto trapped = set_open_cache_root((dir_ / "trap").string());
  ASSERT_FALSE(trapped);
  EXPECT_TRUE(trapped.error().starts_with("这个目录不可写：")) << trapped.error();
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_EQ(read_text(location_file()), before);
}

TEST_F(OpenCacheLocation, PermissionFailuresForAnUnprivilegedUser) {
  // A folder the user may not write to, and an application data folder it may
  // not write to either.
  const fs::path read_only = dir_ / "read-only";
  fs::create_directories(read_only);
  const fs::path writable = nobody_dir("writable");
  // Created here by root, so nobody can read the data folder but not write in it.
  fs::create_directories(app_dir());
  const std::string before = R"({"root":"/previous"})";
  write_text(location_file(), before);

  EXPECT_EQ(as_nobody([&] { return error_of(set_open_cache_root(read_only.string())); }),
            "这个目录不可写：Permission denied (os error 13)");
  EXPECT_EQ(as_nobody([&] { return error_of(set_open_cache_root((read_only / "sub").string())); }),
            "无法创建目录：Permission denied (os error 13)");
  // The chosen folder passes creation and the write probe, so the failure comes from the last
  // step, storing the location. The probe file must be gone even then.
  EXPECT_EQ(as_nobody([&] { return error_of(set_open_cache_root(writable.string())); }),
            "无法写入缓存位置配置：Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(writable / ".qv-write-probe"));
  EXPECT_EQ(read_text(location_file()), before);
  // The default root under a data folder the user cannot write.
  EXPECT_EQ(as_nobody([&] { return error_of(get_open_cache_default_root()); }),
            "无法创建默认缓存目录：Permission denied (os error 13)");
}

class RevealRoot : public OpenCacheLocation {
 protected:
  void SetUp() override {
    OpenCacheLocation::SetUp();
    fs::create_directories(dir_ / "bin");
    // The script writes its arguments, one per line, to a ".part" file and renames it at the end,
    // so "opened" appears only once it is complete.
    write_text(dir_ / "bin" / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QV_TEST_RECORD.part\"\nmv \"$QV_TEST_RECORD.part\" "
               "\"$QV_TEST_RECORD\"\n");
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms(0755));
    env_.set("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    env_.set("QV_TEST_RECORD", (dir_ / "opened").string());
  }
  // Waits up to 500 × 10 ms = 5 s, since the opener may still be running when the command returns.
  // If nothing was recorded, the answer is an empty string and the comparison fails.
  std::string opened() {
    for (int i = 0; i < 500 && !fs::exists(dir_ / "opened"); ++i) std::this_thread::sleep_for(10ms);
    return read_text(dir_ / "opened");
  }
};

TEST_F(RevealRoot, OpensAnExistingFolderOnly) {
  write_text(dir_ / "file", "x");
  for (std::string bad : {(dir_ / "missing").string(), (dir_ / "file").string(), std::string("  ")})
    EXPECT_EQ(error_of(reveal_open_cache_root(bad)), "缓存目录不存在，可能还未创建。") << bad;

  const fs::path root = dir_ / "cache root";
  fs::create_directories(root);
  auto r = reveal_open_cache_root(" " + root.string() + "\u3000");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  // A single line shows that the path, despite its space, arrived as one argument, and without the
  // white space around it.
  EXPECT_EQ(opened(), root.string() + "\n");

  // With no xdg-open to be found, the folder check passes and starting the opener is what fails.
  env_.set("PATH", (dir_ / "nowhere").string());
  EXPECT_TRUE(error_of(reveal_open_cache_root(root.string())).starts_with("无法打开资源管理器："));
}

}  // namespace
}  // namespace studio::files
