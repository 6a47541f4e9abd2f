/*
 * Decodes base64 text in one pass, stopping at the first fault with a message. Up to two closing
 * '=' are set aside, whole groups of four symbols become three bytes each through a lookup table,
 * and a shorter last group is handled apart. Empty text decodes to an empty string.
 */
#include "studio/export/base64_decode.hpp"

#include <array>
#include <cstdint>

namespace studio::exporting {
namespace {

// Everything outside the alphabet maps to -1, '=' included, so padding in the middle of the text
// is refused as an invalid symbol.
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(std::string_view text, std::size_t offset) {
    return "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[offset])) + ", offset " +
           std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    // The standard form always pads to whole quads; padding may only close
    // the text, as one or two '='.
    std::size_t pad = 0;
    std::size_t body = text.size();
    while (body > 0 && text[body - 1] == '=' && pad < 2) --body, ++pad;
    // A bad symbol is reported before a bad length: "Q*" answers with symbol 42 at offset 1, while
    // "QQ" passes the scan and gets the padding message.
    if (text.size() % 4 != 0) {
        for (std::size_t i = 0; i < body; ++i) {
            if (kTable[static_cast<unsigned char>(text[i])] < 0) return std::unexpected(invalid_symbol(text, i));
        }
        return std::unexpected(std::string(text.size() % 4 == 1 ? "Invalid input length." : "Invalid padding"));
    }

    std::string out;
    // The extra three bytes leave room for the one or two bytes of a short last group; the resize
    // at the end cuts to the real length.
    out.resize(body / 4 * 3 + 3);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    std::size_t o = 0;
    std::size_t i = 0;
    // Fast path over whole quads.
    const std::size_t whole = body / 4 * 4;
    for (; i < whole; i += 4) {
        const int a = kTable[static_cast<unsigned char>(text[i])];
        const int b = kTable[static_cast<unsigned char>(text[i + 1])];
        const int c = kTable[static_cast<unsigned char>(text[i + 2])];
        const int d = kTable[static_cast<unsigned char>(text[i + 3])];
        // A single -1 makes the OR negative, so one test covers four symbols; the loop then finds
        // the first bad one.
        if ((a | b | c | d) < 0) {
            for (std::size_t k = i; k < i + 4; ++k) {
                if (kTable[static_cast<unsigned char>(text[k])] < 0) return std::unexpected(invalid_symbol(text, k));
            }
        }
        const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                                (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        dst[o++] = static_cast<unsigned char>(v >> 16);
        dst[o++] = static_cast<unsigned char>(v >> 8);
        dst[o++] = static_cast<unsigned char>(v);
    }
    const std::size_t rest = body - whole;  // 0, 2 or 3 symbols before the padding
    if (rest == 1) return std::unexpected(std::string("Invalid padding"));
    if (rest > 0) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            const int s = kTable[static_cast<unsigned char>(text[whole + k])];
            if (s < 0) return std::unexpected(invalid_symbol(text, whole + k));
            v |= static_cast<std::uint32_t>(s) << (18 - 6 * k);
        }
        // Bits below the last whole byte must be zero in the canonical form.
        const std::uint32_t unused = rest == 2 ? (v & 0xFFFF) : (v & 0xFF);
        // "QQ==" gives 0x410000, whose low 16 bits are zero, and decodes to "A". "QR==" gives
        // 0x411000 and is refused, so two texts cannot decode to the same byte.
        if (unused != 0) {
            return std::unexpected("Invalid last symbol " +
                                   std::to_string(static_cast<unsigned char>(text[whole + rest - 1])) + ", offset " +
                                   std::to_string(whole + rest - 1) + ".");
        }
        dst[o++] = static_cast<unsigned char>(v >> 16);
        if (rest == 3) dst[o++] = static_cast<unsigned char>(v >> 8);
    }
    out.resize(o);
    return out;
}

}  // namespace studio::exporting
