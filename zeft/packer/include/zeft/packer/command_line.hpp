#pragma once
// The packer's command line: `pack` and `verify`.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

namespace zeft::packer {

inline constexpr const char* kProgramName = "zeft-packer";
inline constexpr const char* kProgramVersion = "1.0.0";

struct PackCommand {
  std::string input;
  std::string runner;
  std::string output;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::uint32_t width = 1280;
  std::uint32_t height = 800;
};

struct VerifyCommand {
  std::string book;
};

using Cli = std::variant<PackCommand, VerifyCommand>;

// Either the parsed command, or the exit status after the parser has printed
// help or version (0, on `out`) or a usage error with the usage text (2, on `err`).
struct ParsedCommandLine {
  std::optional<Cli> cli;
  int exit_status = 0;
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// True for a decimal text of an unsigned 32-bit value: digits only, no sign.
bool parse_strict_u32(const std::string& text, std::uint32_t& value);

}  // namespace zeft::packer
