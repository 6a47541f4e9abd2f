#pragma once
// Strict standard base64 (RFC 4648 alphabet, '=' padding to whole quads), the
// one decoder of every command that takes `dataBase64`. Whole quads go through
// an AVX2 kernel where the processor has it, else a table-per-position loop;
// a text that fails is walked again byte by byte to name the first fault.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace studio::base64 {

// Bytes that `text` decodes to when it is well formed (no validation).
std::size_t decoded_size(std::string_view text);

// Decodes into `out`, which must hold decoded_size(text) bytes; answers the
// number written. Errors: "Invalid symbol N, offset M.", "Invalid input
// length.", "Invalid padding.", "Invalid last symbol N, offset M.".
std::expected<std::size_t, std::string> decode_into(std::string_view text, std::uint8_t* out);

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

// Standard padded form; used by tests and benchmarks to make their inputs.
std::string encode(std::string_view bytes);

}  // namespace studio::base64
