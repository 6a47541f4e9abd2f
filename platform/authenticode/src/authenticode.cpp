/*
 * Runs the checker as a child process, joins its two output streams, and turns that text and the
 * exit code into one status. A checker that cannot be found or run leaves the default result.
 */
#include "platform/authenticode.hpp"

#include <platform/process.hpp>

namespace platform {

AuthenticodeStatus classify_osslsigncode(int exit_code, std::string_view output) {
  const auto has = [&](std::string_view s) { return output.find(s) != std::string_view::npos; };
  if (has("No signature found")) return AuthenticodeStatus::NotSigned;
  // Tested ahead of the exit code, so a reported mismatch wins even with exit code 0.
  if (has("MISMATCH")) return AuthenticodeStatus::HashMismatch;
  if (exit_code == 0 && has("Signature verification: ok")) return AuthenticodeStatus::Valid;
  if (has("Signature verification: failed") || has("PKCS7_verify error")) return AuthenticodeStatus::NotTrusted;
  return AuthenticodeStatus::UnknownError;
}

AuthenticodeCheck check_authenticode(const std::filesystem::path& file, const std::filesystem::path& ca_bundle) {
  const auto tool = find_on_path("osslsigncode");
  if (!tool) return {};
  auto run = run_process({tool->string(), "verify", "-CAfile", ca_bundle.string(), "-in", file.string()});
  if (!run) return {};
  AuthenticodeCheck check;
  check.output = run->out + "\n" + run->err;
  // A checker killed by a signal counts as -1, which rules out Valid.
  check.status = classify_osslsigncode(run->signaled ? -1 : run->exit_code, check.output);
  return check;
}

}  // namespace platform
