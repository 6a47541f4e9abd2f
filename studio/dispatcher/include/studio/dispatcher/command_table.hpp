#pragma once
// The studio's command table: every command a page may call, its arguments in
// extraction order, and where its body runs. Bodies are bound separately by the
// module that owns them (see registry.hpp); a command without a bound body is
// not offered at all.
#include <span>
#include <string_view>

namespace studio {

enum class ArgType {
  Text,          // a JSON string
  Boolean,       // JSON true or false
  OptionalText,  // a JSON string; null or a missing key mean absent
  TextList,      // a JSON array of strings (possibly empty)
  Body,          // the call's raw byte body (the page sent bytes, not an argument object); the only argument
};

enum class Runs {
  Main,  // synchronously on the main thread, inside the dispatcher
  Task,  // as a task of the async runtime; answers when it ends
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  Runs runs;
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive, whole-name match; nullptr when absent.
const CommandSpec* find_command_spec(std::string_view name);

}  // namespace studio
