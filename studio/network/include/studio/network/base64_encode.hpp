#pragma once
#include <string>
#include <string_view>

namespace studio::network {

// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string encode_base64(std::string_view bytes);

}  // namespace studio::network
