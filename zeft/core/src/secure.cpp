#include "zeft/secure.hpp"

#include <openssl/crypto.h>

namespace zeft {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void secure_release(std::vector<std::uint8_t>& bytes) {
  // Wipe the whole capacity: bytes past size() may still hold earlier content.
  secure_zero(bytes.data(), bytes.capacity());
  std::vector<std::uint8_t>().swap(bytes);
}

}  // namespace zeft
