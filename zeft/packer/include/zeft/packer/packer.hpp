#pragma once
// The packer's two flows and its whole run (parse, run, report).
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "zeft/packer/command_line.hpp"

namespace zeft::packer {

// Each answers the exit status after writing its summary to `out` or its
// error report to `err`. `temp_dir` is where the prepared runner lives.
int run_pack(const PackCommand& command, const std::filesystem::path& temp_dir, std::ostream& out, std::ostream& err);
int run_verify(const VerifyCommand& command, std::ostream& out, std::ostream& err);

// The text with control characters (C0, DEL, C1) written as \\xNN / \\u00NN
// escapes and bidirectional formatting characters as \\uNNNN, so that nothing
// printed can drive the terminal or reorder what the reader sees.
std::string terminal_safe(std::string_view text);

// The whole program: 0 success (also help/version), 1 failure, 2 usage error.
int run_packer(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zeft::packer
