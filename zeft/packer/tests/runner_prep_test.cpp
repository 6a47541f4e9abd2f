/*
 * Drives runner preparation end to end on real files: a stub is copied into a temporary directory,
 * and an icon is then rendered, grouped and written into that copy's resources. Each test starts
 * from an empty scratch directory with a "tmp" folder inside, which is the directory handed to
 * prepare_runner_copy. Checks read the result back from disk as bytes, PE fields or parsed
 * resources. Error texts are compared literally, so rewording a message in the packer breaks these
 * tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "pe_fixtures.hpp"
#include "platform/image.hpp"
#include "platform/pe.hpp"
#include "zeft/packer/runner_prep.hpp"

using namespace zeft::packer;
namespace fs = std::filesystem;
namespace pe = platform::pe;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes load(const fs::path& p) {
  auto raw = pe_fixtures::read_file(p);
  return Bytes(raw.begin(), raw.end());
}
void save(const fs::path& p, const Bytes& b) { pe_fixtures::write_file(p, {b.begin(), b.end()}); }
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // Little-endian read without a bounds check, so at + 3 must lie inside b. Only the top byte
  // needs the cast: the others promote to int and fit, while a top byte of 0x80 or more shifted by
  // 24 would not.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class RunnerPrep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Clearing first matters
    // because a process that died before TearDown may have left a directory under a reused id.
    temp_ = fs::path(::testing::TempDir()) / ("runner-prep-" + std::to_string(::getpid()));
    fs::remove_all(temp_);
    fs::create_directories(temp_ / "tmp");
  }
  void TearDown() override { fs::remove_all(temp_); }
  // Counts by name prefix in "tmp" only, so runners and icons that tests save directly in temp_
  // don't affect it.
  std::size_t prepared_copies() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(temp_ / "tmp"))
      n += e.path().filename().string().starts_with("zeft-runner-prepared-");
    return n;
  }
  fs::path write_icon(const char* name, std::uint32_t w, std::uint32_t h) {
    // Every byte is 90, alpha included. Widening w first makes the product a size_t calculation;
    // 1000 by 500 gives 2,000,000 bytes.
    platform::image::Image image{w, h, 4, Bytes(std::size_t{w} * h * 4, 90)};
    const fs::path path = temp_ / name;
    save(path, *platform::image::encode_png(image));
    return path;
  }
  fs::path temp_;
};

}  // namespace

TEST_F(RunnerPrep, SignedStubCopyLosesItsCertificate) {
  const auto& f = pe_fixtures::get();
  const Bytes stub = load(f.pe32plus_signed);
  // Offset of the certificate entry in the PE32+ data directories: the value at 60 locates the PE
  // signature, 24 skips the signature and COFF header, and 144 is 112 bytes of optional header
  // plus four 8-byte entries. The entry holds an offset, then a size at entry + 4.
  const std::size_t entry = u32_at(stub, 60) + 24 + 144;
  auto prepared = prepare_runner_copy(f.pe32plus_signed, temp_ / "tmp");
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->parent_path(), temp_ / "tmp");
  const std::string name = prepared->filename().string();
  EXPECT_TRUE(name.starts_with("zeft-runner-prepared-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".exe"));
  const Bytes copy = load(*prepared);
  // The size is read from the original stub, since the copy's entry is zeroed. The file must
  // shrink by exactly that many bytes.
  EXPECT_EQ(copy.size(), stub.size() - u32_at(stub, entry + 4));
  EXPECT_EQ(u32_at(copy, entry), 0u);
  EXPECT_EQ(u32_at(copy, entry + 4), 0u);
  EXPECT_EQ(load(f.pe32plus_signed), stub);  // the runner itself is never written

  // With no certificate to remove, the copy must equal the stub byte for byte.
  auto unsigned_copy = prepare_runner_copy(f.pe32, temp_ / "tmp");
  ASSERT_TRUE(unsigned_copy);
  EXPECT_EQ(load(*unsigned_copy), load(f.pe32));
}

TEST_F(RunnerPrep, ElfStubIsCopiedAsItIs) {
  Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  elf.resize(300, 0xAB);
  save(temp_ / "runner", elf);
  fs::permissions(temp_ / "runner", fs::perms::owner_all);
  auto prepared = prepare_runner_copy(temp_ / "runner", temp_ / "tmp");
  ASSERT_TRUE(prepared);
  EXPECT_EQ(load(*prepared), elf);
  EXPECT_TRUE((fs::status(*prepared).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(RunnerPrep, FailuresLeaveNoCopyBehind) {
  // Long enough for the MZ check but ends before offset 60, where the position of the PE header
  // would be read.
  Bytes mz40(40, 0);
  mz40[0] = 'M';
  mz40[1] = 'Z';
  Bytes zero_offset = load(pe_fixtures::get().pe32);
  // PE32 has a shorter optional header, so its directories start at 96 and the certificate entry
  // is at 96 + 32 = 128.
  const std::size_t entry = u32_at(zero_offset, 60) + 24 + 128;
  zero_offset[entry + 4] = 0x10;  // a size without an offset
  struct Case {
    const char* name;
    Bytes runner;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"text file", Bytes{'t', 'e', 'x', 't'}, "Runner 不是有效的 Windows EXE（缺少 MZ 头）"},
      {"40 bytes with MZ", mz40, "Runner 的 PE 头不完整"},
      {"size without offset", zero_offset, "Runner 的 Authenticode 证书目录无效"},
  };
  for (const auto& c : cases) {
    save(temp_ / "runner", c.runner);
    auto prepared = prepare_runner_copy(temp_ / "runner", temp_ / "tmp");
    ASSERT_FALSE(prepared) << c.name;
    EXPECT_EQ(prepared.error().message, c.message) << c.name;
    EXPECT_TRUE(prepared.error().causes.empty()) << c.name;
    EXPECT_EQ(prepared_copies(), 0u) << c.name;
  }
  auto missing = prepare_runner_copy(temp_ / "no-such-runner", temp_ / "tmp");
  ASSERT_FALSE(missing);
  // Only the start is compared, because the rest of the temporary name varies with the process id.
  EXPECT_TRUE(missing.error().message.starts_with("无法创建临时 Runner：" + (temp_ / "tmp").string() +
                                                  "/zeft-runner-prepared-"))
      << missing.error().message;
  // Here the system's error text arrives as a cause, whereas the rejected formats above report
  // none.
  EXPECT_EQ(missing.error().causes, (std::vector<std::string>{"No such file or directory"}));
  EXPECT_EQ(prepared_copies(), 0u);
}

TEST_F(RunnerPrep, IconGroupOfSevenStretchedFrames) {
  auto frames = render_icon_frames(write_icon("wide.png", 1000, 500));
  ASSERT_TRUE(frames) << frames.error().message;
  ASSERT_EQ(frames->size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    auto decoded = platform::image::decode((*frames)[i].png, platform::image::Format::Png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, ICON_FRAME_SIZES[i]);
    EXPECT_EQ(decoded->height, ICON_FRAME_SIZES[i]);
  }
  auto group = build_icon_group(*frames);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->size(), 6u + 14 * 7);
  // Little-endian header words: reserved 0, type 1 for icons, count 7.
  EXPECT_EQ((Bytes(group->begin(), group->begin() + 6)), (Bytes{0, 0, 1, 0, 7, 0}));
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t e = 6 + 14 * i;
    const std::uint32_t size = ICON_FRAME_SIZES[i];
    // Width and height are single bytes, so 256 can't be stored and is written as 0.
    EXPECT_EQ((*group)[e], size >= 256 ? 0 : size);
    EXPECT_EQ((*group)[e + 1], size >= 256 ? 0 : size);
    EXPECT_EQ((*group)[e + 4] | ((*group)[e + 5] << 8), 1);
    EXPECT_EQ((*group)[e + 6] | ((*group)[e + 7] << 8), 32);
    EXPECT_EQ(u32_at(*group, e + 8), (*frames)[i].png.size());
    // Ids follow frame order from 101, so the seventh frame gets 107. They must match the names of
    // the icon resources, which is how a group finds its images.
    EXPECT_EQ((*group)[e + 12] | ((*group)[e + 13] << 8), 101 + static_cast<int>(i));
  }
}

TEST_F(RunnerPrep, IconGroupLimits) {
  // Ids and the count are 16-bit. 65536 frames overflow both, so this message also shows that the
  // count is checked first. With 65436 frames the last id would be 101 + 65435 = 65536, one too
  // many; 65435 frames end exactly at 65535.
  std::vector<IconFrame> frames(65536);
  EXPECT_EQ(build_icon_group(frames).error().message, "图标帧数量过多");
  frames.resize(65436);
  EXPECT_EQ(build_icon_group(frames).error().message, "图标帧编号超出范围");
  frames.resize(65435);
  EXPECT_TRUE(build_icon_group(frames));
}

TEST_F(RunnerPrep, IconResourcesWrittenIntoPeCopy) {
  const auto& f = pe_fixtures::get();
  // Covers both optional header layouts, and a stub that had a certificate as well as one that had
  // none.
  for (const auto& stub : {f.pe32_signed, f.pe32plus}) {
    auto prepared = prepare_runner_copy(stub, temp_ / "tmp");
    ASSERT_TRUE(prepared);
    const auto before = pe::read_resources(load(*prepared));
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_icon_resources(*prepared, write_icon("icon.png", 64, 64)));
    auto after = pe::read_resources(load(*prepared));
    ASSERT_TRUE(after);
    // Seven images plus one group, added to what the copy already held.
    EXPECT_EQ(after->size(), before->size() + 8);
    std::size_t icons = 0, groups = 0;
    for (const auto& r : *after) {
      if (r.type == pe::ResourceId{pe::kRtIcon}) {
        // std::get throws if the name is a string, so a non-numeric icon name fails the test too.
        const auto id = std::get<std::uint16_t>(r.name);
        EXPECT_TRUE(id >= 101 && id <= 107);
        EXPECT_EQ(r.language, 0);
        ++icons;
      }
      if (r.type == pe::ResourceId{pe::kRtGroupIcon}) {
        EXPECT_EQ(r.name, pe::ResourceId{std::uint16_t{1}});
        EXPECT_EQ(r.data.size(), 6u + 14 * 7);
        ++groups;
      }
    }
    EXPECT_EQ(icons, 7u);
    EXPECT_EQ(groups, 1u);
    // The version resource must survive the rewrite of the resource section.
    EXPECT_EQ(pe::read_file_version(*prepared).value_or(""), "1.2.3.4");
  }
}

TEST_F(RunnerPrep, BadIconsFailAndLeaveTheCopyAsItWas) {
  const auto& f = pe_fixtures::get();
  auto prepared = prepare_runner_copy(f.pe32plus, temp_ / "tmp");
  ASSERT_TRUE(prepared);
  const Bytes before = load(*prepared);
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // icon is read.
  std::ofstream(temp_ / "logo.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  std::ofstream(temp_ / "broken.png") << "not a png";
  for (const char* name : {"logo.svg", "broken.png", "missing.ico"}) {
    auto r = write_icon_resources(*prepared, temp_ / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "无法读取 HTML 图标：" + (temp_ / name).string());
    EXPECT_EQ(r.error().causes.size(), 1u);
    // Compared with the bytes taken before the loop, so a change made by any earlier bad icon
    // would show up as well.
    EXPECT_EQ(load(*prepared), before);
  }
  // An ELF runner takes no resources, but a bad icon still fails.
  Bytes elf = {0x7F, 'E', 'L', 'F'};
  elf.resize(64, 1);
  save(temp_ / "elf-runner", elf);
  EXPECT_TRUE(write_icon_resources(temp_ / "elf-runner", write_icon("ok.png", 20, 20)));
  EXPECT_EQ(load(temp_ / "elf-runner"), elf);
  EXPECT_FALSE(write_icon_resources(temp_ / "elf-runner", temp_ / "logo.svg"));
  // A text file as runner fails when the resource update opens.
  std::ofstream(temp_ / "text-runner") << "hello";
  // The icon is valid here, which leaves the runner as the only possible cause of the failure.
  auto text = write_icon_resources(temp_ / "text-runner", write_icon("ok.png", 20, 20));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "无法更新 EXE 图标资源：" + (temp_ / "text-runner").string());
}
