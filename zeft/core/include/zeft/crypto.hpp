// The cryptographic primitives of the package format: AES-256-GCM with a
// 12-byte nonce and the 16-byte tag appended, SHA-256, and random bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zeft/error.hpp"
#include "zeft/manifest.hpp"

namespace zeft::crypto {

Sha256Digest sha256(std::span<const std::uint8_t> data);

// Incremental SHA-256 for content that is read in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::span<const std::uint8_t> data);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills the span from the system's cryptographic random source; false on failure.
[[nodiscard]] bool random_bytes(std::span<std::uint8_t> out);

// Returns ciphertext followed by the tag. Authentication on failure.
PackageResult<std::vector<std::uint8_t>> aes_gcm_seal(std::span<const std::uint8_t, 32> key,
                                                      std::span<const std::uint8_t, 12> nonce,
                                                      std::span<const std::uint8_t> aad,
                                                      std::span<const std::uint8_t> plaintext);

// The same into a caller's buffer of exactly plaintext.size() + 16 bytes
// (which may be where the plaintext lies); false on a failure of the cipher.
[[nodiscard]] bool aes_gcm_seal_into(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                                     std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
                                     std::span<std::uint8_t> out);

// Opens ciphertext-and-tag; Authentication when the tag does not match.
PackageResult<std::vector<std::uint8_t>> aes_gcm_open(std::span<const std::uint8_t, 32> key,
                                                      std::span<const std::uint8_t, 12> nonce,
                                                      std::span<const std::uint8_t> aad,
                                                      std::span<const std::uint8_t> sealed);

// The same into a caller's buffer of exactly sealed.size() - 16 bytes; on a
// mismatching tag the buffer is wiped and false is returned.
[[nodiscard]] bool aes_gcm_open_into(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                                     std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
                                     std::span<std::uint8_t> out);

// Seals one plaintext piece by piece, for content too large to hold at once;
// the tag comes from finish().
class AesGcmSealer {
 public:
  AesGcmSealer(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
               std::span<const std::uint8_t> aad);
  ~AesGcmSealer();
  AesGcmSealer(const AesGcmSealer&) = delete;
  AesGcmSealer& operator=(const AesGcmSealer&) = delete;

  // Encrypts `in` into `out` of the same size; false on a failure of the cipher.
  [[nodiscard]] bool update(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
  [[nodiscard]] bool finish(std::span<std::uint8_t, 16> tag);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Opens one ciphertext piece by piece, for content too large to hold at once.
// Nothing decrypted may be trusted before finish() has accepted the tag.
class AesGcmOpener {
 public:
  AesGcmOpener(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
               std::span<const std::uint8_t> aad);
  ~AesGcmOpener();
  AesGcmOpener(const AesGcmOpener&) = delete;
  AesGcmOpener& operator=(const AesGcmOpener&) = delete;

  // Decrypts `in` into `out` of the same size; false on a failure of the cipher.
  [[nodiscard]] bool update(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
  // True when the tag matches everything passed to update().
  [[nodiscard]] bool finish(std::span<const std::uint8_t, 16> tag);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zeft::crypto
