// Fuzzes the book configuration script reader (first "{", one JSON value).
#include <string_view>

#include "zeft/packer/metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!zeft::packer::is_valid_utf8(text)) return 0;  // the reader only sees valid UTF-8
  zeft::packer::DiscoveredMetadata metadata;
  zeft::packer::read_book_config_text("/nonexistent-fuzz-book", text, metadata);
  return 0;
}
