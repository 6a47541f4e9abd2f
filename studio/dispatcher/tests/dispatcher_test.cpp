/*
 * Drives the dispatcher end to end with a real registry and runtime, and a responder that records
 * the answer and the thread it came from. Tests bind small bodies to names from the command table,
 * send a payload and inspect the outcome. Together they cover unhandled names, both run modes,
 * rejected arguments, throwing bodies and text that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "studio/dispatcher/dispatcher.hpp"

namespace studio {
namespace {

// What a responder received. Kind stays None when the call was not handled and no answer came.
struct Outcome {
  enum Kind { None, Json, Bytes, Reject } kind = None;
  std::string text;
  std::vector<std::uint8_t> bytes;
  std::thread::id thread;
};

// Turns the callback into something a test can block on. It expects a single answer: a second
// set_value on the promise throws.
class RecordingResponder : public Responder {
 public:
  void resolve_json(std::string t) override { set({Outcome::Json, std::move(t), {}, std::this_thread::get_id()}); }
  void resolve_bytes(std::vector<std::uint8_t> b) override {
    set({Outcome::Bytes, {}, std::move(b), std::this_thread::get_id()});
  }
  void reject(std::string t) override { set({Outcome::Reject, std::move(t), {}, std::this_thread::get_id()}); }
  // Can be called once per responder, since get() leaves the future without a state.
  Outcome wait() { return future_.get(); }

 private:
  void set(Outcome o) {
    std::lock_guard lock(mutex_);
    // Counted before the promise is set, so a second answer is still counted even though set_value
    // then throws.
    ++calls;
    promise_.set_value(std::move(o));
  }
  std::mutex mutex_;
  std::promise<Outcome> promise_;
  // Must be declared after promise_, because members are initialised in declaration order and this
  // one is taken from it.
  std::future<Outcome> future_ = promise_.get_future();

 public:
  int calls = 0;
};

// Satisfies the context interface with a fixed label and ignores the side effects that a body may
// request.
class NullContext : public CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const studio::Json&) override {}
  void exit_app(int) override {}
  void allow_asset_path(const std::filesystem::path&) override {}

 private:
  std::string label_ = "main";
};

// Member order matters on teardown: the runtime is destroyed before the registry, so jobs still
// queued can use the body pointers they hold into it.
struct Fixture {
  CommandRegistry registry;
  AsyncRuntime runtime{2, 8};
  Dispatcher dispatcher{registry, runtime};
  std::shared_ptr<NullContext> context = std::make_shared<NullContext>();

  // Waits for the answer only when the call was handled; otherwise nothing would ever fulfil the
  // promise and wait() would block forever.
  std::pair<bool, Outcome> call(const std::string& name, Payload payload) {
    auto responder = std::make_shared<RecordingResponder>();
    bool handled = dispatcher.invoke_dispatcher({name, std::move(payload), context, responder});
    if (!handled) return {false, {}};
    return {true, responder->wait()};
  }
};

TEST(Registry, RefusesNamesOutsideTheTableAndDoubleBinding) {
  CommandRegistry registry;
  auto body = [](const Args&, CommandContext&) -> CommandResult { return Json(nullptr); };
  EXPECT_TRUE(registry.bind("get_app_version", body));
  // The same body is refused too; what counts is that the name is already taken.
  EXPECT_FALSE(registry.bind("get_app_version", body));
  EXPECT_FALSE(registry.bind("no_such_command", body));
}

TEST(Dispatcher, UnboundAndUnknownNamesAreNotHandled) {
  Fixture f;
  EXPECT_FALSE(f.call("get_app_version", Json::object()).first);  // in the table, but no body bound
  EXPECT_FALSE(f.call("nope", Json::object()).first);
}

TEST(Dispatcher, MainCommandsAnswerOnTheCallingThreadBeforeReturning) {
  Fixture f;
  ASSERT_TRUE(
      f.registry.bind("get_app_version", [](const Args&, CommandContext&) -> CommandResult { return Json("1.0.1"); }));
  auto responder = std::make_shared<RecordingResponder>();
  ASSERT_TRUE(f.dispatcher.invoke_dispatcher({"get_app_version", Json::object(), f.context, responder}));
  // Read before wait() on purpose: the answer must already be there when invoke_dispatcher
  // returns, not merely arrive later.
  EXPECT_EQ(responder->calls, 1);
  auto outcome = responder->wait();
  EXPECT_EQ(outcome.kind, Outcome::Json);
  // The body's string arrives as JSON text, so the quotes are part of the answer.
  EXPECT_EQ(outcome.text, "\"1.0.1\"");
  EXPECT_EQ(outcome.thread, std::this_thread::get_id());
}

TEST(Dispatcher, TaskCommandsAnswerFromTheRuntime) {
  Fixture f;
  ASSERT_TRUE(f.registry.bind("read_open_cache_file", [](const Args& a, CommandContext&) -> CommandResult {
    if (a.text("rel") == "missing") return std::unexpected(std::string("读取缓存文件失败：没有该文件"));
    // Returning Bytes rather than Json selects resolve_bytes, which passes 0 and 255 through
    // without any text encoding.
    return Bytes{{0, 255, 7}};
  }));
  auto [handled, ok] = f.call("read_open_cache_file", Json{{"root", "/r"}, {"rel", "x"}});
  ASSERT_TRUE(handled);
  EXPECT_EQ(ok.kind, Outcome::Bytes);
  EXPECT_EQ(ok.bytes, (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_NE(ok.thread, std::this_thread::get_id());

  auto [h2, failed] = f.call("read_open_cache_file", Json{{"root", "/r"}, {"rel", "missing"}});
  EXPECT_EQ(failed.kind, Outcome::Reject);
  EXPECT_EQ(failed.text, "读取缓存文件失败：没有该文件");

  // Here the rejection comes from extraction inside the worker job, so no blocking job is started
  // for it.
  auto [h3, invalid] = f.call("read_open_cache_file", Json{{"root", "/r"}});
  EXPECT_EQ(invalid.kind, Outcome::Reject);
  EXPECT_EQ(
      invalid.text,
      "invalid args `rel` for command `read_open_cache_file`: command read_open_cache_file missing required key rel");
}

TEST(Dispatcher, InvalidArgumentsNeverReachTheBody) {
  Fixture f;
  std::atomic<int> ran{0};
  // The counter separates a rejection made before the body from one that the body returned itself.
  ASSERT_TRUE(f.registry.bind("set_launch_at_startup", [&](const Args& a, CommandContext&) -> CommandResult {
    ++ran;
    return Json(a.boolean("enabled"));
  }));
  auto [h, out] = f.call("set_launch_at_startup", Json{{"enabled", "true"}});
  EXPECT_EQ(out.kind, Outcome::Reject);
  EXPECT_EQ(ran.load(), 0);
  auto [h2, ok] = f.call("set_launch_at_startup", Json{{"enabled", true}});
  EXPECT_EQ(ok.text, "true");
  EXPECT_EQ(ran.load(), 1);
}

// Both commands run as tasks, so an exception that escaped would do so on a pool thread instead of
// reaching the test.
TEST(Dispatcher, ThrowingBodyStillAnswersAndInvalidUtf8IsReplaced) {
  Fixture f;
  ASSERT_TRUE(f.registry.bind("get_html_resource_root",
                              [](const Args&, CommandContext&) -> CommandResult { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(f.registry.bind("get_open_cache_root", [](const Args&, CommandContext&) -> CommandResult {
    return Json(std::string("/a\xff"));
  }));
  EXPECT_EQ(f.call("get_html_resource_root", Json::object()).second.text,
            "command get_html_resource_root failed: boom");
  // The lone byte 0xFF is not valid UTF-8 and comes out as U+FFFD, encoded as EF BF BD. The
  // replace handler in run_body matters because a strict dump would throw, and that call sits
  // outside the try block.
  EXPECT_EQ(f.call("get_open_cache_root", Json::object()).second.text, "\"/a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace studio
