/*
 * Runs the file commands by name through the dispatcher, as a caller of the bridge would, instead
 * of calling their functions directly. A responder stores the answer in a promise, and the fixture
 * waits on its future, so each call reads like a plain function returning an Outcome. A recording
 * context stands in for the window side and keeps the paths it was asked to allow.
 */
#include "studio/files/file_commands.hpp"

#include <future>
#include <mutex>

#include "studio/dispatcher/dispatcher.hpp"
#include "test_support.hpp"

namespace studio {
namespace {

using namespace files_test;

// Only the member that fits kind is filled: bytes for Bytes, and text for both JSON and the reason
// of a rejection.
struct Outcome {
  enum Kind { Json, Bytes, Reject } kind = Reject;
  std::string text;
  std::vector<std::uint8_t> bytes;
};

// A promise takes one value, so a second answer to the same call would throw. future() can
// likewise be called only once per responder.
class RecordingResponder : public Responder {
 public:
  void resolve_json(std::string t) override { promise_.set_value({Outcome::Json, std::move(t), {}}); }
  void resolve_bytes(std::vector<std::uint8_t> b) override { promise_.set_value({Outcome::Bytes, {}, std::move(b)}); }
  void reject(std::string t) override { promise_.set_value({Outcome::Reject, std::move(t), {}}); }
  std::future<Outcome> future() { return promise_.get_future(); }

 private:
  std::promise<Outcome> promise_;
};

class RecordingContext : public CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const studio::Json&) override {}
  void exit_app(int) override {}
  // The lock covers additions only. The test reads allowed without it, so it does so after the
  // command has answered.
  void allow_asset_path(const std::filesystem::path& p) override {
    std::lock_guard lock(mutex_);
    allowed.push_back(p);
  }
  std::vector<std::filesystem::path> allowed;

 private:
  std::mutex mutex_;
  std::string label_ = "main";
};

class FileCommands : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    register_file_commands(registry_);
  }
  Outcome call(const std::string& name, studio::Json args) {
    auto responder = std::make_shared<RecordingResponder>();
    auto answer = responder->future();
    // The responder is shared with the dispatcher, and get() blocks until one of its three answers
    // arrives.
    EXPECT_TRUE(dispatcher_.invoke_dispatcher({name, std::move(args), context_, responder})) << name;
    return answer.get();
  }

  // The declaration order matters: the dispatcher is built from the registry and the runtime, so
  // both come before it and are destroyed after it.
  CommandRegistry registry_;
  AsyncRuntime runtime_{2, 8};
  Dispatcher dispatcher_{registry_, runtime_};
  std::shared_ptr<RecordingContext> context_ = std::make_shared<RecordingContext>();
};

TEST_F(FileCommands, EveryFileCommandIsBoundOnce) {
  for (const char* name :
       {"get_open_cache_root", "get_open_cache_default_root", "set_open_cache_root", "reveal_open_cache_root",
        "migrate_open_cache", "open_cache_same_folder", "open_cache_stats", "clear_open_cache",
        "write_open_cache_chunk", "read_open_cache_file", "delete_open_cache_entry_dir", "get_html_resource_root",
        "remove_html_resource_dir", "list_directory_files", "save_exported_file"}) {
    EXPECT_NE(registry_.find(name), nullptr) << name;
    // bind must refuse a name that is already taken, so the dummy handler never replaces the real
    // one.
    EXPECT_FALSE(registry_.bind(name, [](const Args&, CommandContext&) -> CommandResult { return Json(nullptr); }));
  }
}

TEST_F(FileCommands, CacheRoundTripThroughTheDispatcher) {
  auto root = call("get_open_cache_root", studio::Json::object());
  ASSERT_EQ(root.kind, Outcome::Json) << root.text;
  // The answer is JSON text, quotes included, so it is parsed to get the bare path.
  const std::string root_path = studio::Json::parse(root.text).get<std::string>();
  EXPECT_EQ(root_path, (app_dir() / "open-cache").string());
  EXPECT_EQ(context_->allowed, std::vector<std::filesystem::path>{root_path});

  // A file written in slices comes back as raw bytes.
  std::string content;
  // 7 and 256 share no factor, so the pattern runs through all 256 byte values, NUL and invalid
  // UTF-8 among them. Treating the content as text on the way would damage it.
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>(i * 7 % 256));
  const std::size_t slice = 100000;
  for (std::size_t at = 0; at < content.size(); at += slice) {
    // Three slices start at 0, 100000 and 200000, and only the first has append false and so
    // starts the file afresh. As 100000 leaves 1 when divided by 3, each slice ends in base64
    // padding and must be decoded on its own.
    auto w = call("write_open_cache_chunk", {{"root", root_path},
                                             {"rel", "bytes-42/source.pdf"},
                                             {"dataBase64", base64(content.substr(at, slice))},
                                             {"append", at != 0}});
    ASSERT_EQ(w.kind, Outcome::Json) << w.text;
    EXPECT_EQ(w.text, "null");
  }
  auto r = call("read_open_cache_file", {{"root", root_path}, {"rel", "bytes-42/source.pdf"}});
  ASSERT_EQ(r.kind, Outcome::Bytes) << r.text;
  // Compared as a bool so that a failure does not print 300000 raw bytes.
  EXPECT_TRUE(std::string(r.bytes.begin(), r.bytes.end()) == content);

  auto stats = call("open_cache_stats", {{"root", root_path}});
  EXPECT_EQ(stats.text, R"({"entries":1,"bytes":300000})");

  auto bad = call("read_open_cache_file", {{"root", root_path}, {"rel", "../x"}});
  EXPECT_EQ(bad.kind, Outcome::Reject);
  EXPECT_EQ(bad.text, "非法缓存路径：../x");
  auto cleared = call("clear_open_cache", {{"root", root_path}});
  // Clearing answers with the number of bytes removed, which matches the stats above.
  EXPECT_EQ(cleared.text, "300000");
}

TEST_F(FileCommands, HelpersThroughTheDispatcher) {
  auto html = call("get_html_resource_root", studio::Json::object());
  EXPECT_EQ(html.text, '"' + (app_dir() / "html-resources").string() + '"');
  auto saved = call("save_exported_file", {{"path", (dir_ / "out" / "a.txt").string()}, {"dataBase64", base64("hi")}});
  EXPECT_EQ(saved.text, '"' + (dir_ / "out" / "a.txt").string() + '"');
  // This relies on the save above having created the out folder with a.txt as its one file.
  auto listed = call("list_directory_files", {{"root", (dir_ / "out").string()}});
  EXPECT_EQ(listed.text, R"(["a.txt"])");
  auto refused = call("save_exported_file", {{"path", "  "}, {"dataBase64", ""}});
  EXPECT_EQ(refused.kind, Outcome::Reject);
  EXPECT_EQ(refused.text, "没有选择保存位置。");
}

}  // namespace
}  // namespace studio
