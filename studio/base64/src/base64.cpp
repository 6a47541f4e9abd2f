/*
 * Turns base64 text into bytes and back, accepting only the canonical padded form. decode sizes a
 * buffer for decode_into, which checks length and padding, runs the whole quads through the AVX2
 * or scalar kernel, and decodes a last group of two or three symbols itself. The kernels answer
 * only how many quads succeeded; on failure describe_fault walks the text again to build the
 * message, so the fast path tracks no positions. The tables are computed at compile time.
 */
#include "studio/base64/base64.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_BASE64_X86 1
#endif

namespace studio::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kBad = 0x01000000;  // no valid quad sets bit 24

// Maps each byte to its six-bit value, 'A' to 0 and '/' to 63, and all others to -1. '=' is among
// the others, so one in the middle of a text counts as an invalid symbol.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kValues = make_values();

// One table per symbol position, holding the symbol's six bits already moved to
// their place in the 24-bit group: a quad decodes with four loads and three ORs.
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_position_tables() {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (int pos = 0; pos < 4; ++pos) {
    for (int c = 0; c < 256; ++c) {
      const int v = kValues[c];
      // 'B' has the value 1, so at position 2 it is stored as 1 << 6 = 64.
      t[pos][c] = v < 0 ? kBad : static_cast<std::uint32_t>(v) << (18 - 6 * pos);
    }
  }
  return t;
}
constexpr auto kPos = make_position_tables();

// Decodes whole quads [0, quads*4) of `in`; answers how many quads were done
// before the first one holding a symbol outside the alphabet.
std::size_t decode_quads_scalar(const unsigned char* in, std::size_t quads, std::uint8_t* out) {
  for (std::size_t q = 0; q < quads; ++q, in += 4, out += 3) {
    const std::uint32_t v = kPos[0][in[0]] | kPos[1][in[1]] | kPos[2][in[2]] | kPos[3][in[3]];
    // The four entries are ORed, so a single bad symbol is enough to set the marker bit, and one
    // test covers the quad.
    if (v & kBad) return q;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  return quads;
}

#ifdef QV_BASE64_X86
// 32 symbols to 24 bytes per step: classify by nibbles to validate, shift each
// class to its six-bit value, then pack with multiply-adds and shuffles.
__attribute__((target("avx2"))) std::size_t decode_quads_avx2(const unsigned char* in, std::size_t quads,
                                                              std::uint8_t* out) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i pack_shuffle = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                                                4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i pack_perm = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t q = 0;
  // 8 quads per step; the 32-byte store writes 8 bytes past the 24 that
  // count, so the last steps are left to the scalar loop.
  while (q + 8 + 3 <= quads) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + q * 4));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask_2f);
    // The mask clears bit 7, which would make the byte shuffle return zero. Bit 5 may survive, but
    // the shuffle ignores it.
    const __m256i lo_nibbles = _mm256_and_si256(v, mask_2f);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    const __m256i eq_2f = _mm256_cmpeq_epi8(v, mask_2f);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    // A symbol is valid when its two table entries share no bit. Bytes from 0x80 up always fail,
    // as both tables then give bit 0x10. The failed block is not stored; the scalar loop takes it
    // again and finds the exact quad.
    if (!_mm256_testz_si256(lo, hi)) break;
    // The high nibble picks the offset to add: 'A' is 65 - 65 = 0, 'a' is 97 - 71 = 26, '0' is 48
    // + 4 = 52. '+' and '/' share nibble 2, so the compare result (-1) moves '/' to entry 1: 47 +
    // 16 = 63, while '+' gives 43 + 19 = 62.
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
    v = _mm256_add_epi8(v, roll);
    // Joins neighbours as a * 64 + b into 12 bits; the next step joins those pairs as ab * 4096 +
    // cd into 24.
    v = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    v = _mm256_madd_epi16(v, _mm256_set1_epi32(0x00011000));
    // Puts each group's three bytes in output order and drops the empty fourth. That leaves 12
    // bytes in each 128-bit lane, which the permute then brings together as 24.
    v = _mm256_shuffle_epi8(v, pack_shuffle);
    v = _mm256_permutevar8x32_epi32(v, pack_perm);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + q * 3), v);
    q += 8;
  }
  return q + decode_quads_scalar(in + q * 4, quads - q, out + q * 3);
}

bool have_avx2() {
  // The processor is asked once and the answer kept. The AVX2 function must not be called unless
  // this is true, since its instructions would fault elsewhere.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

std::size_t decode_quads(const unsigned char* in, std::size_t quads, std::uint8_t* out) {
#ifdef QV_BASE64_X86
  if (have_avx2()) return decode_quads_avx2(in, quads, out);
#endif
  return decode_quads_scalar(in, quads, out);
}

// The symbol is printed as its byte value, not as a character: '!' at the start gives "Invalid
// symbol 33, offset 0."
std::string symbol_error(const char* what, unsigned char c, std::size_t at) {
  return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(at) + ".";
}

// Padding: at most two '=' at the very end.
std::size_t data_length(std::string_view text) {
  // Only two '=' are taken off, so in "A===" the data is "A=" and its '=' is reported as a symbol
  // at offset 1.
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == '=' && text.size() - n < 2) --n;
  return n;
}

// The slow walk that names the first fault of a text that did not decode.
std::string describe_fault(std::string_view text) {
  const std::size_t data_len = data_length(text);
  // Bad symbols are looked for before length and padding, so they win when a text has several
  // faults.
  for (std::size_t i = 0; i < data_len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kValues[c] < 0) return symbol_error("Invalid symbol", c, i);
  }
  const std::size_t rest = data_len % 4;
  const std::size_t padding = text.size() - data_len;
  if (rest == 1) return "Invalid input length.";
  if ((rest == 0 && padding != 0) || (rest != 0 && padding != 4 - rest)) return "Invalid padding.";
  // Reached only when symbols, length and padding are all right, which leaves unused bits in the
  // last symbol as the fault.
  return symbol_error("Invalid last symbol", static_cast<unsigned char>(text[data_len - 1]), data_len - 1);
}

}  // namespace

std::size_t decoded_size(std::string_view text) {
  const std::size_t data_len = data_length(text);
  // Two left-over symbols hold one byte and three hold two: "QUI=" has three data symbols and
  // gives 0 + 2 = 2.
  return data_len / 4 * 3 + (data_len % 4 == 0 ? 0 : data_len % 4 - 1);
}

// On failure `out` may already hold the bytes of earlier quads, so its contents count only when a
// number is returned.
std::expected<std::size_t, std::string> decode_into(std::string_view text, std::uint8_t* out) {
  const std::size_t data_len = data_length(text);
  const std::size_t padding = text.size() - data_len;
  const std::size_t rest = data_len % 4;
  if (rest == 1 || (rest == 0 && padding != 0) || (rest != 0 && padding != 4 - rest)) {
    return std::unexpected(describe_fault(text));
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t quads = data_len / 4;
  if (decode_quads(in, quads, out) != quads) return std::unexpected(describe_fault(text));
  std::size_t written = quads * 3;
  if (rest != 0) {
    std::uint32_t v = 0;
    // "AQ==" gives 16 << 12 = 0x10000: the byte 1, with the low 16 bits clear. "AB==" gives
    // 0x1000, a bit no output byte holds, and is refused.
    for (std::size_t k = 0; k < rest; ++k) v |= kPos[k][in[quads * 4 + k]];
    if (v & kBad) return std::unexpected(describe_fault(text));
    // Canonical text leaves the unused low bits of the last symbol zero.
    if ((rest == 2 ? (v & 0xFFFF) : (v & 0xFF)) != 0) return std::unexpected(describe_fault(text));
    out[written++] = static_cast<std::uint8_t>(v >> 16);
    if (rest == 3) out[written++] = static_cast<std::uint8_t>(v >> 8);
  }
  return written;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  std::vector<std::uint8_t> out(decoded_size(text));
  auto n = decode_into(text, out.data());
  if (!n) return std::unexpected(std::move(n.error()));
  out.resize(*n);
  return out;
}

// Takes three bytes as 24 bits and cuts them into four symbols. One or two left-over bytes are
// filled up with zero bits and padded, so "M" (77) becomes "TQ==", which decode accepts as
// canonical.
std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[v >> 18], out += kAlphabet[(v >> 12) & 63], out += kAlphabet[(v >> 6) & 63],
        out += kAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    const std::uint32_t v = at(i) << 16;
    out += kAlphabet[v >> 18], out += kAlphabet[(v >> 12) & 63], out += "==";
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[v >> 18], out += kAlphabet[(v >> 12) & 63], out += kAlphabet[(v >> 6) & 63], out += '=';
  }
  return out;
}

}  // namespace studio::base64
