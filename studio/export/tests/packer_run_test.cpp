/*
 * Drives an export from staging to finished program against shell scripts that play the packer,
 * and checks the answers, messages and leftovers. The fixture writes a script and builds a service
 * around it, then stages one page and finishes the session, so a test only chooses how the script
 * behaves. Separate tests cover joining the output streams, a program that cannot start and the
 * search for the tools. When ZEFT_PACKER_EXE is defined, one more test runs that program itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <platform/process.hpp>

#include "studio/export/export_service.hpp"
#include "studio/export/packer_run.hpp"
#include "test_support.hpp"

namespace {

using namespace export_test;
using studio::exporting::combine_process_output;
using studio::exporting::RunOutput;

// A fake packer: `pack` and `verify` each run the given shell body.
// "$out" is the --output path of pack.
std::string fake_packer(const std::string& pack_body, const std::string& verify_body = "exit 0") {
  // A first argument other than "pack" runs the verify body. The output path is the seventh
  // argument, so a change in the order of pack's arguments breaks these scripts.
  return "#!/bin/sh\n"
         "if [ \"$1\" = pack ]; then\n"
         "  out=\"$7\"\n" +
         pack_body + "\nelse\n" + verify_body + "\nfi\n";
}

// A test calls install before finish, because service_ stays empty until then. Calling install
// again overwrites the script and replaces the service, but keeps the same scratch folder.
class PackerRunTest : public ::testing::Test {
 protected:
  void install(const std::string& script) {
    tools_ = scratch_.path() / "app" / "resources" / "zeft";
    write_file(tools_ / "zeft-packer", script, true);
    write_file(tools_ / "zeft-runner", "stub", true);
    studio::exporting::ExportConfig config;
    config.staging_root = scratch_.path() / "staging";
    config.toolchain.working_dir = scratch_.path();
    // The tools are found through this path, in resources/zeft beside it. The executable itself is
    // never created, and working_dir holds no tools of its own.
    config.toolchain.executable = scratch_.path() / "app" / "qv-daverazez";
    // Two seconds keeps the hanging test short; the timeout message there repeats this number.
    config.timeouts = {std::chrono::seconds(2), std::chrono::seconds(2)};
    service_.emplace(config);
  }

  // Stages a minimal project and finishes it into out/Book.exe.
  std::expected<nlohmann::ordered_json, std::string> finish() {
    auto id = service_->start("Book");
    EXPECT_TRUE(id.has_value());
    // Kept in the fixture so that a test can still name the session after finish has ended it.
    session_ = id->get<std::string>();
    EXPECT_TRUE(service_->write(session_, "index.html", base64("<html>")).has_value());
    // The blanks around the path are deliberate: the service has to trim them before it uses or
    // returns the path.
    return service_->finish(session_, " " + output().string() + " ");
  }
  fs::path output() const { return scratch_.path() / "out" / "Book.exe"; }

  // Declared before service_, so it is destroyed after it and the folder outlives the service that
  // works in it.
  ScratchDir scratch_;
  fs::path tools_;
  std::optional<studio::exporting::ExportService> service_;
  std::string session_;
};

TEST(CombineProcessOutput, JoinsTrimmedNonEmptyStreams) {
  EXPECT_EQ(combine_process_output(RunOutput{1, "", ""}), "");
  // Each stream is trimmed on its own before one newline joins them. A stream that is blank after
  // trimming adds no newline, as the next case shows.
  EXPECT_EQ(combine_process_output(RunOutput{1, " out line \r\n", "\n err line\n"}), "out line\nerr line");
  EXPECT_EQ(combine_process_output(RunOutput{1, "  ", "only err\n"}), "only err");
  EXPECT_EQ(combine_process_output(RunOutput{1, "bad \xff byte", ""}), "bad \xEF\xBF\xBD byte");
}

TEST_F(PackerRunTest, SuccessAnswersTrimmedPathAndRemovesSession) {
  // Nothing in this test creates the out folder, so the redirect works only if the service made it
  // first. The chatter on both streams must not reach the answer, and the verify body exits 3
  // unless it receives --book and an existing file.
  install(fake_packer("echo packed > \"$out\"; echo chatter; echo noise >&2",
                      "[ \"$2\" = --book ] && [ -f \"$3\" ] || exit 3"));
  auto r = finish();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->get<std::string>(), output().string());
  EXPECT_EQ(read_file(output()), "packed\n");
  EXPECT_EQ(count_entries(scratch_.path() / "staging"), 0u);
  // Cancelling the finished session must fail, which shows that the service forgot it and did not
  // merely empty the staging folder.
  EXPECT_EQ(service_->cancel(session_).error(), "导出会话已失效，请重新发起导出。");
}

TEST_F(PackerRunTest, FailuresGiveExactMessages) {
  struct Case {
    std::string script, message;
  };
  const Case cases[] = {
      {fake_packer("exit 1"), "ZEFT 加密 EXE 打包失败："},
      {fake_packer("echo '  out line  '; echo ' err line ' >&2; exit 1"), "ZEFT 加密 EXE 打包失败：out line\nerr line"},
      {fake_packer("exit 0"), "打包器已退出，但没有生成 EXE 文件。"},
      {fake_packer("echo x > \"$out\"", "echo 'Error: bad footer' >&2; exit 1"),
       "ZEFT 成品完整性校验失败：Error: bad footer"},
  };
  // The rows share one output path. The row that expects no EXE runs before the one that writes
  // it, so no earlier script can have left a file there.
  for (const auto& c : cases) {
    install(c.script);
    auto r = finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
    // Whatever the packer did, the session is gone.
    EXPECT_EQ(count_entries(scratch_.path() / "staging"), 0u);
  }
}

#ifdef ZEFT_PACKER_EXE
// The real packer's report of a runner that has gone missing reaches the user
// after the run's own text.
TEST(RealPacker, MissingRunnerIsReportedAfterThePackText) {
  ScratchDir scratch;
  write_file(scratch.path() / "project" / "index.html", "<html>");
  const auto r = studio::exporting::run_packer(ZEFT_PACKER_EXE, scratch.path() / "gone" / "zeft-runner",
                                               scratch.path() / "project", scratch.path() / "Book.exe",
                                               {std::chrono::seconds(30), std::chrono::seconds(30)});
  ASSERT_FALSE(r.has_value());
  // Only the start is compared, since the cause that follows is left open here.
  EXPECT_TRUE(r.error().starts_with("ZEFT 加密 EXE 打包失败：Error: 写入电子书 EXE 图标失败\n\nCaused by:\n"))
      << r.error();
  EXPECT_FALSE(fs::exists(scratch.path() / "Book.exe"));
}
#endif

// The packer replaces a previous book program by renaming its finished file
// over it; the old one is still there while the packer runs.
TEST_F(PackerRunTest, ExistingOutputIsReplaced) {
  // The script exits 9 unless the target still reads "old", so clearing the target beforehand
  // would make finish fail.
  install(
      fake_packer("[ \"$(cat \"$out\")\" = old ] || exit 9; echo new > \"$out.part\" && mv \"$out.part\" \"$out\""));
  write_file(output(), "old");
  ASSERT_TRUE(finish().has_value());
  EXPECT_EQ(read_file(output()), "new\n");
}

TEST_F(PackerRunTest, HangingPackerTreeIsKilled) {
  // The script records two processes here: first the background sleep, then the shell itself.
  const fs::path pids = scratch_.path() / "pids";
  // The child leaves a grandchild behind that holds the pipes open.
  install(fake_packer("sleep 300 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; sleep 300"));
  const auto started = std::chrono::steady_clock::now();
  auto r = finish();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "ZEFT 加密 EXE 打包 超过 2 秒未返回，已终止进程树。");
  // The sleeps last 300 seconds and the limit is 2, so 20 leaves room for a slow machine and still
  // proves that finish did not wait for the pipes to close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

  std::istringstream in(read_file(pids));
  int pid = 0;
  int seen = 0;
  while (in >> pid) {
    ++seen;
    // Give the reaper a moment: the grandchild was re-parented.
    for (int i = 0; i < 50 && platform::process_alive(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Reached after at most 50 waits of 20 ms, about one second for each process.
    EXPECT_FALSE(platform::process_alive(pid)) << pid;
  }
  // Without this count, an empty pids file would skip the loop and pass.
  EXPECT_EQ(seen, 2);
}

TEST(RunWithTimeout, MissingProgramCannotStart) {
  auto r = studio::exporting::run_with_timeout({"/nonexistent/zeft-packer", "pack"}, std::chrono::seconds(5),
                                               "ZEFT 成品校验");
  ASSERT_FALSE(r.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the system's reason open.
  EXPECT_EQ(r.error().rfind("无法启动 ZEFT 成品校验：", 0), 0u) << r.error();
}

TEST(FindToolchain, CandidateOrderAndStatus) {
  ScratchDir scratch;
  studio::exporting::ToolchainSearch search;
  search.working_dir = scratch.path();
  // A packer without its runner is no toolchain: both paths stay empty, even that of the packer
  // that exists.
  write_file(scratch.path() / "resources" / "zeft" / "zeft-packer", "p", true);
  auto status = studio::exporting::zeft_toolchain_status(search);
  EXPECT_EQ(status["available"], false);
  EXPECT_EQ(status["packerPath"], "");
  EXPECT_EQ(status["runnerPath"], "");
  EXPECT_EQ(status["reason"], "未找到 ZEFT 打包器：需要 resources/zeft/zeft-packer 与 resources/zeft/zeft-runner。");

  // A directory of the right name does not count.
  fs::create_directories(scratch.path() / "resources" / "zeft" / "zeft-runner");
  // The complete pair is one candidate further on, so the search must pass over the folder whose
  // runner is a directory.
  write_file(scratch.path() / "studio" / "resources" / "zeft" / "zeft-packer", "p", true);
  write_file(scratch.path() / "studio" / "resources" / "zeft" / "zeft-runner", "r", true);
  status = studio::exporting::zeft_toolchain_status(search);
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["packerPath"], (scratch.path() / "studio" / "resources" / "zeft" / "zeft-packer").string());
  EXPECT_EQ(status["reason"], "");

  // The resource directory comes first.
  search.resource_dir = scratch.path() / "app";
  // Below resource_dir the tools sit directly in zeft, with no resources level between.
  write_file(scratch.path() / "app" / "zeft" / "zeft-packer", "p", true);
  write_file(scratch.path() / "app" / "zeft" / "zeft-runner", "r", true);
  status = studio::exporting::zeft_toolchain_status(search);
  EXPECT_EQ(status["runnerPath"], (scratch.path() / "app" / "zeft" / "zeft-runner").string());
}

}  // namespace
