#pragma once
// PE fixtures built at test time with mingw-w64 and signed with osslsigncode
// under a throw-away CA made with openssl.
#include <filesystem>
#include <string>
#include <vector>

namespace pe_fixtures {

struct Fixtures {
  std::filesystem::path pe32;             // i686, version resource + named RCDATA
  std::filesystem::path pe32plus;         // x86_64, same resources
  std::filesystem::path pe32_signed;      // pe32 signed by the test CA
  std::filesystem::path pe32plus_signed;  // pe32plus signed by the test CA
  std::filesystem::path plain64;          // x86_64 without any resources
  std::filesystem::path ca_cert;          // PEM of the test CA
};

// The fixtures, built on first use (once per build tree); a failing tool is
// reported as a test failure.
const Fixtures& get();

// Runs argv (no shell) and answers its exit status; output is captured into `output`.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);

std::vector<unsigned char> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

}  // namespace pe_fixtures
