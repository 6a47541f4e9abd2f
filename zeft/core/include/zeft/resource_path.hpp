// Resource path rules: relative, '/'-separated, 1 to 4096 bytes, no NUL, and
// no empty, "." or ".." segment and no ':'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zeft/error.hpp"

namespace zeft {

inline constexpr std::size_t kMaxResourcePathLen = 4096;

// Success, or UnsafePath carrying the text.
PackageResult<void> validate_resource_path(std::string_view path);

// Removes leading '/', then turns every '\' into '/', then validates.
PackageResult<std::string> normalize_resource_path(std::string_view path);

}  // namespace zeft
