// Path normalisation on arbitrary text: a normalised path is valid, stable
// under a second normalisation, and never escapes its root.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zeft/resource_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = zeft::validate_resource_path(text).has_value();
  auto normalized = zeft::normalize_resource_path(text);
  if (!normalized) return 0;
  const std::string& path = *normalized;
  if (!zeft::validate_resource_path(path)) std::abort();
  if (path.front() == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos) std::abort();
  if (path == ".." || path.starts_with("../") || path.find("/../") != std::string::npos || path.ends_with("/..")) {
    std::abort();
  }
  auto again = zeft::normalize_resource_path(path);
  if (!again || *again != path) std::abort();
  // A text that already validates without a backslash is its own normal form.
  if (valid && text.find('\\') == std::string_view::npos && path != text) std::abort();
  return 0;
}
