#pragma once
// Authenticode status of a Windows program, checked with `osslsigncode verify`
// (started with an argument vector) against a CA bundle.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class AuthenticodeStatus { Valid, NotSigned, HashMismatch, NotTrusted, UnknownError };

struct AuthenticodeCheck {
  AuthenticodeStatus status = AuthenticodeStatus::UnknownError;
  std::string output;  // the checker's standard output and error, for callers that read more of it
};

// The status from the checker's exit code and output.
AuthenticodeStatus classify_osslsigncode(int exit_code, std::string_view output);

// Runs the checker found on PATH; a missing or failing checker is UnknownError.
AuthenticodeCheck check_authenticode(const std::filesystem::path& file, const std::filesystem::path& ca_bundle);

}  // namespace platform
