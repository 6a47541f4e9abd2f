#pragma once
// Limits of the reader stub as designed: a 32-bit program, whatever our own
// pointer width, so ranges, lengths and cache budgets are held to 32 bits.
#include <cstdint>

namespace zeft::runner {

// Resources of this many bytes or more do not fit the designed address width.
inline constexpr std::uint64_t kAddressLimit = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kMaxRangeNumber = kAddressLimit - 1;

inline constexpr std::uint32_t kMiB = 1024 * 1024;
inline constexpr std::uint32_t kMinCacheMiB = 16;
inline constexpr std::uint32_t kMaxCacheMiB = 1024;
inline constexpr std::uint32_t kDefaultCacheMiB = 96;

}  // namespace zeft::runner
