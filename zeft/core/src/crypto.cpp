/*
 * Wraps OpenSSL's EVP interface for SHA-256, random bytes and AES-256-GCM with a 32-byte key and a
 * 12-byte nonce. GCM comes in two shapes: one-call functions, whose sealed form is the ciphertext
 * followed by a 16-byte tag, and streaming classes, which pass the tag separately. In both,
 * associated data goes in before the text and the tag is handled last. The streaming classes keep
 * a sticky ok flag, so after one failed step the later ones fail too. aes_gcm_open only allocates
 * the output and leaves the decryption to aes_gcm_open_into.
 */
#include "zeft/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <utility>

#include "zeft/secure.hpp"

namespace zeft::crypto {
namespace {

constexpr std::size_t kTagLen = 16;

// Owns one cipher context, so that every return path frees it. Copying is deleted because two
// owners would free the same pointer twice. A failed allocation leaves ctx null, which users test
// before their first call; the destructor can still run then, since OpenSSL's free function
// accepts null.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  CipherCtx() = default;
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

// OpenSSL 3 looks an algorithm up by name on every use of the legacy
// accessors; fetch each once for the life of the process.
const EVP_CIPHER* aes_256_gcm() {
  // A static local is initialised once even when several threads arrive together. The fetched
  // object is deliberately never freed, because contexts go on using the pointer. If the fetch
  // fails, the built-in method takes its place.
  static const EVP_CIPHER* const cipher = [] {
    const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched != nullptr ? fetched : EVP_aes_256_gcm();
  }();
  return cipher;
}

const EVP_MD* sha256_md() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}

// Cipher, key and nonce in one call: 12 bytes is GCM's own nonce length, so
// the separate length setting (and the second initialisation it needs) is
// left out; a small read pays for every step of setting a context up.
bool open_init(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce) {
  return EVP_DecryptInit_ex(ctx, aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1;
}

// Guards the casts to int: a length above 2147483647 would not survive the conversion.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// EVP updates take int lengths; feed large inputs in pieces.
template <class Update>
bool update_in_pieces(std::span<const std::uint8_t> in, std::uint8_t* out, Update update) {
  // 1 GiB fits an int. An input of 2.5 GiB goes through as pieces of 1, 1 and 0.5 GiB, and an
  // empty input makes no call and counts as success.
  constexpr std::size_t kPiece = 1u << 30;
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t n = std::min(kPiece, in.size() - done);
    // The written count is not added up: GCM yields as many bytes as it takes in, so done serves
    // as the offset into both in and out.
    int written = 0;
    if (update(out == nullptr ? nullptr : out + done, &written, in.data() + done, static_cast<int>(n)) != 1) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest out{};
  unsigned int len = 0;
  static const std::uint8_t kEmpty = 0;
  // An empty span may hold a null pointer, so a real byte is pointed at instead; with length zero
  // it is not read.
  EVP_Digest(data.empty() ? &kEmpty : data.data(), data.size(), out.data(), &len, sha256_md(), nullptr);
  return out;
}

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, sha256_md(), nullptr); }
// Defaulted here, where State is a complete type, because destroying the owned State needs its
// full definition.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> data) {
  if (!data.empty()) EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  // Starts a fresh digest, so the same object can hash another message after finish; a finalised
  // context must not be updated without this.
  EVP_DigestInit_ex(state_->ctx, sha256_md(), nullptr);
  return out;
}

bool random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  // RAND_bytes takes an int length. Larger requests are refused as a whole rather than filled in
  // part.
  if (!fits_int(out.size())) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

PackageResult<std::vector<std::uint8_t>> aes_gcm_seal(std::span<const std::uint8_t, 32> key,
                                                      std::span<const std::uint8_t, 12> nonce,
                                                      std::span<const std::uint8_t> aad,
                                                      std::span<const std::uint8_t> plaintext) {
  CipherCtx c;
  // The order of the calls matters: the cipher must be chosen before its nonce length can be set,
  // and the length must be set before the nonce is loaded, hence two initialisations around the
  // control call. Associated data goes in with a single int-length call, so its size is checked
  // here, while the plaintext is split into pieces later.
  if (c.ctx == nullptr || !fits_int(aad.size()) ||
      EVP_EncryptInit_ex(c.ctx, aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return std::unexpected(PackageError::authentication());
  }
  int unused = 0;
  // A null output pointer tells EVP that these bytes are associated data: covered by the tag, but
  // not encrypted or output. They must go in before the first plaintext byte.
  if (!aad.empty() && EVP_EncryptUpdate(c.ctx, nullptr, &unused, aad.data(), static_cast<int>(aad.size())) != 1) {
    return std::unexpected(PackageError::authentication());
  }
  // A plaintext of 100 bytes gives 116: ciphertext in 0 to 99, tag in 100 to 115. An empty
  // plaintext gives the tag alone.
  std::vector<std::uint8_t> out(plaintext.size() + kTagLen);
  // The && chain fixes the order. The final call adds no ciphertext in GCM but completes the tag,
  // which can be fetched only afterwards and then fills the last 16 bytes.
  const bool ok = update_in_pieces(plaintext, out.data(),
                                   [&](std::uint8_t* o, int* w, const std::uint8_t* i, int n) {
                                     return EVP_EncryptUpdate(c.ctx, o, w, i, n);
                                   }) &&
                  EVP_EncryptFinal_ex(c.ctx, out.data() + plaintext.size(), &unused) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, out.data() + plaintext.size()) == 1;
  if (!ok) {
    secure_release(out);
    return std::unexpected(PackageError::authentication());
  }
  return out;
}

bool aes_gcm_seal_into(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                       std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext,
                       std::span<std::uint8_t> out) {
  // The caller supplies the exact room, 116 bytes for 100 of plaintext; a larger buffer is refused
  // as well as a smaller one. This is tested before anything is written.
  if (out.size() != plaintext.size() + kTagLen || !fits_int(aad.size())) return false;
  CipherCtx c;
  if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return false;
  }
  int unused = 0;
  if (!aad.empty() && EVP_EncryptUpdate(c.ctx, nullptr, &unused, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  // On failure out may already hold part of the ciphertext, so its contents count only when this
  // returns true.
  return update_in_pieces(plaintext, out.data(),
                          [&](std::uint8_t* o, int* w, const std::uint8_t* i, int n) {
                            return EVP_EncryptUpdate(c.ctx, o, w, i, n);
                          }) &&
         EVP_EncryptFinal_ex(c.ctx, out.data() + plaintext.size(), &unused) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, out.data() + plaintext.size()) == 1;
}

bool aes_gcm_open_into(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                       std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
                       std::span<std::uint8_t> out) {
  // The minimum length is tested first, because the subtraction after it would wrap for fewer than
  // 16 bytes. A sealed input of 116 bytes needs an out of exactly 100; one of 16 bytes is an empty
  // message and still has its tag checked.
  if (sealed.size() < kTagLen || out.size() != sealed.size() - kTagLen || !fits_int(aad.size())) return false;
  const std::size_t body = out.size();
  CipherCtx c;
  if (c.ctx == nullptr || !open_init(c.ctx, key, nonce)) return false;
  int unused = 0;
  if (!aad.empty() && EVP_DecryptUpdate(c.ctx, nullptr, &unused, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  // The control call takes a non-const pointer, so the tag is copied out of the read-only input.
  std::array<std::uint8_t, kTagLen> tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(body), sealed.end(), tag.begin());
  std::uint8_t final_block[16];
  // The expected tag must be set before the final call, which does the comparison. By then out
  // already holds the decrypted text, which is why a failure has to wipe it.
  const bool ok = update_in_pieces(sealed.first(body), out.data(),
                                   [&](std::uint8_t* o, int* w, const std::uint8_t* i, int n) {
                                     return EVP_DecryptUpdate(c.ctx, o, w, i, n);
                                   }) &&
                  EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(c.ctx, final_block, &unused) == 1;
  if (!ok) {
    // Unauthenticated plaintext never leaves this function.
    secure_zero(out);
    return false;
  }
  return true;
}

PackageResult<std::vector<std::uint8_t>> aes_gcm_open(std::span<const std::uint8_t, 32> key,
                                                      std::span<const std::uint8_t, 12> nonce,
                                                      std::span<const std::uint8_t> aad,
                                                      std::span<const std::uint8_t> sealed) {
  // Must come before the allocation: with fewer than 16 bytes the size below would wrap to a huge
  // number.
  if (sealed.size() < kTagLen) return std::unexpected(PackageError::authentication());
  std::vector<std::uint8_t> out(sealed.size() - kTagLen);
  if (!aes_gcm_open_into(key, nonce, aad, sealed, out)) {
    secure_release(out);
    return std::unexpected(PackageError::authentication());
  }
  return out;
}

struct AesGcmSealer::State {
  CipherCtx c;
  bool ok = false;
};

// A constructor returns no status, so a failed setup is kept in ok and shows up at the first
// update or finish. The associated data is consumed here and cannot be added later.
AesGcmSealer::AesGcmSealer(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                           std::span<const std::uint8_t> aad)
    : state_(std::make_unique<State>()) {
  EVP_CIPHER_CTX* ctx = state_->c.ctx;
  int unused = 0;
  state_->ok = ctx != nullptr && fits_int(aad.size()) &&
               EVP_EncryptInit_ex(ctx, aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
               EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) == 1 &&
               (aad.empty() || EVP_EncryptUpdate(ctx, nullptr, &unused, aad.data(), static_cast<int>(aad.size())) == 1);
}

AesGcmSealer::~AesGcmSealer() = default;

bool AesGcmSealer::update(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  // A size mismatch is not just refused but latched: the stream cannot be resumed, and finish will
  // give no tag.
  if (!state_->ok || out.size() != in.size()) return state_->ok = false;
  state_->ok = update_in_pieces(in, out.data(), [&](std::uint8_t* o, int* w, const std::uint8_t* i, int n) {
    return EVP_EncryptUpdate(state_->c.ctx, o, w, i, n);
  });
  return state_->ok;
}

// Call once, after the last update. The tag covers the associated data and all pieces in order,
// and it is handed out separately instead of being appended to the ciphertext.
bool AesGcmSealer::finish(std::span<std::uint8_t, 16> tag) {
  if (!state_->ok) return false;
  std::uint8_t final_block[16];
  int unused = 0;
  state_->ok = EVP_EncryptFinal_ex(state_->c.ctx, final_block, &unused) == 1 &&
               EVP_CIPHER_CTX_ctrl(state_->c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) == 1;
  return state_->ok;
}

struct AesGcmOpener::State {
  CipherCtx c;
  bool ok = false;
};

AesGcmOpener::AesGcmOpener(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                           std::span<const std::uint8_t> aad)
    : state_(std::make_unique<State>()) {
  EVP_CIPHER_CTX* ctx = state_->c.ctx;
  int unused = 0;
  // The && order puts the null test before the first use of ctx, and the key and nonce before the
  // associated data.
  state_->ok = ctx != nullptr && fits_int(aad.size()) && open_init(ctx, key, nonce) &&
               (aad.empty() || EVP_DecryptUpdate(ctx, nullptr, &unused, aad.data(), static_cast<int>(aad.size())) == 1);
}

AesGcmOpener::~AesGcmOpener() = default;

// Plaintext is written to out before the tag has been checked. Callers must treat it as
// provisional until finish returns true, and discard it otherwise.
bool AesGcmOpener::update(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (!state_->ok || out.size() != in.size()) return state_->ok = false;
  state_->ok = update_in_pieces(in, out.data(), [&](std::uint8_t* o, int* w, const std::uint8_t* i, int n) {
    return EVP_DecryptUpdate(state_->c.ctx, o, w, i, n);
  });
  return state_->ok;
}

bool AesGcmOpener::finish(std::span<const std::uint8_t, 16> tag) {
  if (!state_->ok) return false;
  std::array<std::uint8_t, kTagLen> copy{};
  std::copy(tag.begin(), tag.end(), copy.begin());
  std::uint8_t final_block[16];
  int unused = 0;
  // The final call compares the given tag with the computed one, so a changed byte in the
  // ciphertext, associated data or tag makes it fail.
  state_->ok = EVP_CIPHER_CTX_ctrl(state_->c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, copy.data()) == 1 &&
               EVP_DecryptFinal_ex(state_->c.ctx, final_block, &unused) == 1;
  return state_->ok;
}

}  // namespace zeft::crypto
