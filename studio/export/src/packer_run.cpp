/*
 * Runs the external packer twice, first to pack a project folder into one output file and then to
 * verify that file. Both runs go through run_with_timeout, which turns a failed launch or a
 * timeout into an error text and otherwise hands back the exit code with both output streams. The
 * first failing step ends the sequence, so verify runs only after pack exited with 0 and the
 * output exists as a regular file.
 */
#include "studio/export/packer_run.hpp"

#include <system_error>

#include <platform/process.hpp>

#include "studio/export/text.hpp"

namespace studio::exporting {
namespace fs = std::filesystem;

namespace {
constexpr const char* kPackLabel = "ZEFT 加密 EXE 打包";
constexpr const char* kVerifyLabel = "ZEFT 成品校验";
}  // namespace

std::expected<RunOutput, std::string> run_with_timeout(const std::vector<std::string>& argv,
                                                       std::chrono::seconds seconds, const std::string& label) {
  platform::ProcessOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(seconds);
  auto result = platform::run_process(argv, options);
  if (!result) return std::unexpected("无法启动 " + label + "：" + result.error());
  if (result->timed_out) {
    return std::unexpected(label + " 超过 " + std::to_string(seconds.count()) + " 秒未返回，已终止进程树。");
  }
  RunOutput run;
  // A process ended by a signal becomes -1, so the callers' test for a non-zero exit code catches
  // it too.
  run.exit_code = result->signaled ? -1 : result->exit_code;
  run.out = std::move(result->out);
  run.err = std::move(result->err);
  return run;
}

std::string combine_process_output(const RunOutput& run) {
  const std::string out = text::decode_utf8_lossy(run.out);
  const std::string err = text::decode_utf8_lossy(run.err);
  // a and b are views into out and err, so both strings must live until joined is built.
  const std::string_view a = text::trim_unicode_whitespace(out);
  const std::string_view b = text::trim_unicode_whitespace(err);
  std::string joined(a);
  if (!a.empty() && !b.empty()) joined.push_back('\n');
  joined.append(b);
  return joined;
}

std::expected<void, std::string> run_packer(const fs::path& packer, const fs::path& runner, const fs::path& project_dir,
                                            const fs::path& output_path, const PackerTimeouts& timeouts) {
  const auto pack = run_with_timeout({packer.string(), "pack", "--input", project_dir.string(), "--runner",
                                      runner.string(), "--output", output_path.string()},
                                     timeouts.pack, kPackLabel);
  if (!pack) return std::unexpected(pack.error());
  if (pack->exit_code != 0) return std::unexpected("ZEFT 加密 EXE 打包失败：" + combine_process_output(*pack));

  std::error_code ec;
  // With ec a failed lookup gives false instead of throwing, and ends in the same message as an
  // absent file.
  if (!fs::is_regular_file(output_path, ec)) return std::unexpected(std::string("打包器已退出，但没有生成 EXE 文件。"));

  const auto verify =
      run_with_timeout({packer.string(), "verify", "--book", output_path.string()}, timeouts.verify, kVerifyLabel);
  if (!verify) return std::unexpected(verify.error());
  if (verify->exit_code != 0) return std::unexpected("ZEFT 成品完整性校验失败：" + combine_process_output(*verify));
  return {};
}

}  // namespace studio::exporting
