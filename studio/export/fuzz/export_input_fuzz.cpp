// Page input of the export commands: base64 payloads, titles and the
// lenient text helpers must never crash, and decoding must be exact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "studio/base64/base64.hpp"
#include "studio/export/output_name.hpp"
#include "studio/export/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Strict decoding: whatever decodes encodes back to the very same text.
  if (auto decoded = studio::base64::decode(input);
      decoded && studio::base64::encode(
                     std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size())) != input) {
    std::abort();
  }
  const std::string name = studio::exporting::sanitize_output_name(input);
  if (name.empty()) std::abort();
  (void)studio::text::trim_unicode_whitespace(input);
  const std::string text = studio::text::decode_utf8_lossy(input);
  if (studio::text::decode_utf8_lossy(text) != text) std::abort();  // output is valid UTF-8
  return 0;
}
