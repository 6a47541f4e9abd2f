// Wiping of sensitive memory (content keys, plain buffers) before release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zeft {

// Overwrites the bytes with zeros; the writes are not optimised away.
void secure_zero(void* data, std::size_t size);

inline void secure_zero(std::span<std::uint8_t> bytes) { secure_zero(bytes.data(), bytes.size()); }

// Zeroes the whole allocation of the vector (not only its size) and frees it.
void secure_release(std::vector<std::uint8_t>& bytes);

}  // namespace zeft
