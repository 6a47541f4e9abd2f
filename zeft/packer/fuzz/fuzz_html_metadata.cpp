// Fuzzes the HTML metadata reader: parsing, selection, icon link resolution.
#include <string_view>

#include "zeft/packer/metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!zeft::packer::is_valid_utf8(text)) return 0;  // pages that are not UTF-8 are skipped
  zeft::packer::DiscoveredMetadata metadata;
  zeft::packer::read_html_text("/nonexistent-fuzz-book", "preview-host", text, metadata);
  (void)zeft::packer::normalize_metadata_text(text);
  (void)zeft::packer::resolve_icon_url("/nonexistent-fuzz-book", "preview-host", text);
  return 0;
}
