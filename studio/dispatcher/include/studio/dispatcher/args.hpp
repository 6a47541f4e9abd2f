#pragma once
// Argument extraction: turns the page's argument object into the declared
// values of one command, with the exact rejection texts pages see.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/dispatcher/command_table.hpp"

namespace studio {

// Ordered: answers keep the key order the command defines (e.g. `entries`
// before `bytes`), as pages and tests see it.
using Json = nlohmann::ordered_json;

// The raw byte body a shell may deliver instead of an argument object.
struct Bytes {
  std::vector<std::uint8_t> data;
};

// What a page sent as the command's arguments.
using Payload = std::variant<Json, Bytes>;

// The extracted values of one call, looked up by key. Asking for a key that the
// command does not declare, or with another type, is a programming error and
// answers an empty value.
class Args {
 public:
  const std::string& text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const std::optional<std::string>& optional_text(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;
  const std::vector<std::uint8_t>& body(std::string_view key) const;

  using Value =
      std::variant<std::string, bool, std::optional<std::string>, std::vector<std::string>, std::vector<std::uint8_t>>;
  void set(std::string_view key, Value value);

 private:
  std::map<std::string, Value, std::less<>> values_;
};

// "invalid args `key` for command `name`: detail"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// "Command name not found"
std::string command_not_found_text(std::string_view command);

// Extracts the declared arguments in table order; the first failure is the
// rejection text. Extra keys are ignored; a command without arguments accepts
// any payload. Text values are moved out of the payload (export writes carry
// megabytes in one string), so pass it by move where it is not needed again.
std::expected<Args, std::string> extract_args(const CommandSpec& spec, Payload payload);

// The JSON reader's description of a value that does not have the declared type,
// e.g. "invalid type: integer `5`, expected a string" (a list: "expected a sequence").
std::string type_mismatch_text(const Json& value, ArgType expected);

}  // namespace studio
