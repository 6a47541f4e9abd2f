#pragma once
// Decides whether a downloaded installer may be run: size, "MZ", SHA-256
// against the declared digest, file version not below the declared version,
// and its Authenticode status.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio::network {

struct SignatureReport {
  std::string status;   // "Valid", "NotSigned", "HashMismatch", "NotTrusted", "UnknownError", ...
  std::string subject;  // signer's subject, empty without a certificate
};

// The two facts the guard asks of the platform.
class InstallerProbes {
 public:
  virtual ~InstallerProbes() = default;
  // FileVersion text of the version resource, or empty.
  virtual std::string read_file_version(const std::filesystem::path& file) = 0;
  virtual SignatureReport check_authenticode(const std::filesystem::path& file) = 0;
};

// Digits only, split at '.' or ',', parts empty or of 10+ digits skipped.
std::vector<std::uint64_t> parse_version(std::string_view text);

// Accepted: the notice text. Rejected: the error text.
std::expected<std::string, std::string> verify_update_package(const std::filesystem::path& installer,
                                                              const std::optional<std::string>& expected_sha256,
                                                              std::string_view declared_version,
                                                              InstallerProbes& probes,
                                                              std::uint64_t size_limit = 629'145'600);

// Probes of this platform: the PE version resource and `osslsigncode verify`
// against a CA bundle.
class SystemInstallerProbes : public InstallerProbes {
 public:
  explicit SystemInstallerProbes(std::filesystem::path ca_bundle) : ca_bundle_(std::move(ca_bundle)) {}
  std::string read_file_version(const std::filesystem::path& file) override;
  SignatureReport check_authenticode(const std::filesystem::path& file) override;

 private:
  std::filesystem::path ca_bundle_;
};

// Reads the status and signer from `osslsigncode verify` output and exit code.
SignatureReport interpret_osslsigncode(int exit_code, std::string_view output);

}  // namespace studio::network
