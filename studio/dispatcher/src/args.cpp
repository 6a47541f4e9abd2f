/*
 * Checks a page's payload against a command's declared arguments and stores the values under their
 * keys for the command body to read. extract_args settles the raw-byte cases first, then walks the
 * declarations and either moves each value into Args or returns a rejection built by the text
 * helpers. The stored variant alternative has to match the getter used later, since a getter
 * answers an empty value on a mismatch instead of failing.
 */
#include "studio/dispatcher/args.hpp"

namespace studio {
namespace {

// The getters return references, so their empty answer needs storage that outlives the call; there
// is one constant per type.
template <class T>
const T& empty_value() {
  static const T value{};
  return value;
}

// Scalars are quoted with their value, such as floating point `1.5`, while lists and objects are
// named only by kind, so their contents stay out of the message.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The replace handler substitutes invalid UTF-8; the default one would throw while the
      // rejection is being built.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

// The reference points into this Args and ends with it, or changes when the key is set again.
const std::string& Args::text(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return empty_value<std::string>();
  const auto* v = std::get_if<std::string>(&it->second);
  return v ? *v : empty_value<std::string>();
}

// False can mean a stored false, an unknown key or another type; the caller cannot tell them
// apart.
bool Args::boolean(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  const auto* v = std::get_if<bool>(&it->second);
  return v ? *v : false;
}

// The match is on the exact alternative: a key stored as plain text reads as absent here, although
// it holds a string.
const std::optional<std::string>& Args::optional_text(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return empty_value<std::optional<std::string>>();
  const auto* v = std::get_if<std::optional<std::string>>(&it->second);
  return v ? *v : empty_value<std::optional<std::string>>();
}

const std::vector<std::string>& Args::text_list(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return empty_value<std::vector<std::string>>();
  const auto* v = std::get_if<std::vector<std::string>>(&it->second);
  return v ? *v : empty_value<std::vector<std::string>>();
}

const std::vector<std::uint8_t>& Args::body(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return empty_value<std::vector<std::uint8_t>>();
  const auto* v = std::get_if<std::vector<std::uint8_t>>(&it->second);
  return v ? *v : empty_value<std::vector<std::uint8_t>>();
}

// Setting a key twice keeps the later value.
void Args::set(std::string_view key, Value value) { values_.insert_or_assign(std::string(key), std::move(value)); }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return out;
}

std::string command_not_found_text(std::string_view command) {
  std::string out = "Command ";
  out.append(command).append(" not found");
  return out;
}

// Types other than Boolean and TextList share "a string", so null for a Boolean gives "invalid
// type: null, expected a boolean".
std::string type_mismatch_text(const Json& value, ArgType expected) {
  const char* wanted = expected == ArgType::Boolean    ? "a boolean"
                       : expected == ArgType::TextList ? "a sequence"
                                                       : "a string";
  return "invalid type: " + describe(value) + ", expected " + wanted;
}

// Owns its payload, so moving strings out affects the caller only if the caller moved the payload
// in. On failure the values gathered so far are dropped with the local Args.
std::expected<Args, std::string> extract_args(const CommandSpec& spec, Payload payload) {
  Args args;
  if (spec.args.empty()) return args;
  if (spec.args.front().type == ArgType::Body) {
    const auto key = spec.args.front().key;
    auto* bytes = std::get_if<Bytes>(&payload);
    if (bytes == nullptr) {
      std::string detail = "command ";
      detail.append(spec.name).append(" expected a bytes payload for key ").append(key);
      return std::unexpected(invalid_args_text(spec.name, key, detail));
    }
    args.set(key, std::move(bytes->data));
    return args;
  }
  // Has to precede the std::get below, which would throw on a byte payload.
  if (std::holds_alternative<Bytes>(payload)) {
    const auto key = spec.args.front().key;
    std::string detail = "command ";
    detail.append(spec.name)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return std::unexpected(invalid_args_text(spec.name, key, detail));
  }
  Json& object = std::get<Json>(payload);
  for (const auto& arg : spec.args) {
    Json* value = nullptr;
    // A payload that is not an object is treated as having no keys: required arguments are
    // reported missing, and a command with only optional ones still succeeds.
    if (object.is_object()) {
      auto it = object.find(std::string(arg.key));
      if (it != object.end()) value = &*it;
    }
    // Null counts as absent only for optional text. For Text a null goes on to the type check and
    // is rejected as "invalid type: null, expected a string".
    if (arg.type == ArgType::OptionalText && (value == nullptr || value->is_null())) {
      args.set(arg.key, std::optional<std::string>{});
      continue;
    }
    if (value == nullptr) {
      std::string detail = "command ";
      detail.append(spec.name).append(" missing required key ").append(arg.key);
      return std::unexpected(invalid_args_text(spec.name, arg.key, detail));
    }
    switch (arg.type) {
      case ArgType::Text:
      case ArgType::OptionalText:
        if (!value->is_string())
          return std::unexpected(invalid_args_text(spec.name, arg.key, type_mismatch_text(*value, arg.type)));
        if (arg.type == ArgType::Text) {
          // get_ref reaches the string inside the JSON value so it can be moved; get would copy
          // it.
          args.set(arg.key, std::move(value->get_ref<std::string&>()));
        } else {
          // The optional wrapper selects the alternative that optional_text looks for; a bare
          // string would later read as absent.
          args.set(arg.key, std::optional<std::string>(std::move(value->get_ref<std::string&>())));
        }
        break;
      case ArgType::TextList: {
        if (!value->is_array())
          return std::unexpected(invalid_args_text(spec.name, arg.key, type_mismatch_text(*value, arg.type)));
        std::vector<std::string> list;
        list.reserve(value->size());
        for (auto& item : *value) {
          // The message describes the offending item, not the list: ["a", 5] yields "invalid type:
          // integer `5`, expected a string".
          if (!item.is_string())
            return std::unexpected(invalid_args_text(spec.name, arg.key, type_mismatch_text(item, ArgType::Text)));
          list.push_back(std::move(item.get_ref<std::string&>()));
        }
        args.set(arg.key, std::move(list));
        break;
      }
      case ArgType::Boolean:
        // Nothing is converted: 1 and "true" are both rejected.
        if (!value->is_boolean())
          return std::unexpected(invalid_args_text(spec.name, arg.key, type_mismatch_text(*value, arg.type)));
        args.set(arg.key, value->get<bool>());
        break;
      case ArgType::Body:
        // A body is a command's only argument (handled above); the table never declares it after others.
        return std::unexpected(invalid_args_text(spec.name, arg.key, "a bytes body must be the only argument"));
    }
  }
  return args;
}

}  // namespace studio
