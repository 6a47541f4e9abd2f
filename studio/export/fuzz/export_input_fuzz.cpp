// Page input of the export commands: base64 payloads, titles and the
// lenient text helpers must never crash, and decoding must be exact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "studio/export/base64_decode.hpp"
#include "studio/export/output_name.hpp"
#include "studio/export/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto decoded = studio::exporting::decode_base64(input); decoded && decoded->size() != input.size() / 4 * 3 -
                                                                                (input.ends_with("==") ? 2 : input.ends_with("=") ? 1 : 0)) {
        std::abort();
    }
    const std::string name = studio::exporting::sanitize_output_name(input);
    if (name.empty()) std::abort();
    (void)studio::text::trim_unicode_whitespace(input);
    const std::string text = studio::text::decode_utf8_lossy(input);
    if (studio::text::decode_utf8_lossy(text) != text) std::abort();  // output is valid UTF-8
    return 0;
}
