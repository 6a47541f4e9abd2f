#pragma once
// What the file command bodies answer: one JSON value (in the key order the
// command defines) or raw bytes, else one Chinese failure text.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace studio::files {

using Json = nlohmann::ordered_json;
using JsonResult = std::expected<Json, std::string>;
using BytesResult = std::expected<std::vector<std::uint8_t>, std::string>;

}  // namespace studio::files
