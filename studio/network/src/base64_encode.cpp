/*
 * Packs three bytes at a time into 24 bits and writes them as four characters of six bits each.
 */
#include "studio/network/base64_encode.hpp"

namespace studio::network {

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The size rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Prefilling
  // with '=' leaves the padding in place wherever the tail below writes nothing.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  std::size_t o = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = in[i] << 16;
    if (i + 1 < bytes.size()) v |= in[i + 1] << 8;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    if (i + 1 < bytes.size()) out[o] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace studio::network
