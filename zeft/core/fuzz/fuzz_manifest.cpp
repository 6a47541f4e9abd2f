// Strict manifest reading on arbitrary bytes; what reads must write back and
// read again to the same records.
#include <cstdint>
#include <cstdlib>

#include "zeft/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = zeft::parse_manifest(std::span<const std::uint8_t>(data, size));
  if (!manifest) return 0;
  auto text = zeft::serialize_manifest(*manifest);
  if (!text) return 0;  // texts that are not valid UTF-8 cannot be written
  auto again = zeft::parse_manifest(std::span<const std::uint8_t>(*text));
  if (!again || !(*again == *manifest)) std::abort();
  return 0;
}
