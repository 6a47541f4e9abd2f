// One sealed piece of a package (a chunk, or a format-1 file block): where
// it lies, how it is read and decoded, and the checks that whole, stepped
// and verifying reads share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "codec.hpp"
#include "raw_buffer.hpp"
#include "reader_threads.hpp"
#include "zeft/crypto.hpp"
#include "zeft/reader.hpp"

namespace zeft::detail {

// Buffers and the decoder reused across chunks and reads. A few wait in a
// pool between reads, so a read neither allocates nor faults in fresh pages.
struct Scratch {
  RawBuffer sealed;  // ciphertext as stored, decrypted in place when compressed
  detail::Decoder decoder;
};

class ScratchLease {
 public:
  ScratchLease() {
    std::lock_guard lock(mutex());
    auto& free = pool();
    if (!free.empty()) {
      held_ = std::move(free.back());
      free.pop_back();
    }
    if (!held_) held_ = std::make_unique<Scratch>();
  }
  ~ScratchLease() {
    // Every decrypted payload was wiped where it was used; the rest is ciphertext.
    std::lock_guard lock(mutex());
    if (pool().size() < kKept) pool().push_back(std::move(held_));
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& operator*() { return *held_; }

 private:
  static constexpr std::size_t kKept = 2;
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::unique_ptr<Scratch>>& pool() {
    static std::vector<std::unique_ptr<Scratch>> p;
    return p;
  }
  std::unique_ptr<Scratch> held_;
};

// Where one encrypted piece lies and what its plain content must be.
struct SealedPiece {
  std::uint64_t offset;
  std::uint64_t encrypted_len;
  const Nonce& nonce;
  std::span<const std::uint8_t> aad;
  bool compressed;
  std::uint64_t original_len;
  const Sha256Digest& hash;
  std::uint64_t max_plain;  // kMaxChunkLen or kMaxBlockLen
};

inline constexpr std::size_t kOverlapStep = 512 * 1024;
inline constexpr std::size_t kOverlapFrom = 2 * kOverlapStep;
// Steps small enough that hashing starts while decoding goes on. (Below
// kOverlapFrom the hand-overs cost more than they save on a busy machine.)
inline std::size_t overlap_step(std::size_t len) { return std::clamp<std::size_t>(len / 4, 16 * 1024, kOverlapStep); }

// A piece's stored bytes must lie inside the file (a short read, Io) and
// its sizes within the format's limits, before anything is allocated.
PackageResult<void> check_piece(const OpenPackage& package, const PackageFile& file, std::uint64_t offset,
                                std::uint64_t encrypted_len, std::uint64_t original_len, std::uint64_t max_plain);

// Makes room for `more` bytes after the content. Growing copies the content,
// so the old buffer is wiped; the content never grows past what was read.
PackageResult<void> make_room(std::vector<std::uint8_t>& content, std::uint64_t more, std::uint64_t limit);

// Reads, decrypts and decompresses one piece into `dest`, which is exactly
// the piece's declared plain length and need not be zero-filled. The hash is
// left to the caller. On failure `dest` holds nothing of the content.
PackageResult<void> decode_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::span<std::uint8_t> dest);

// decode_piece, then the piece's own hash.
PackageResult<void> decode_checked(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                   Scratch& scratch, std::span<std::uint8_t> dest);

// decode_checked for large pieces: the content is decrypted or decoded in
// steps and each step is hashed on a second thread while the next is made.
// Hashing bytes before their tag is accepted is harmless; nothing leaves
// before both the tag and the hash have been checked.
PackageResult<void> decode_overlapped(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                      Scratch& scratch, std::span<std::uint8_t> dest,
                                      const std::shared_ptr<crypto::Sha256>& whole = nullptr);

// Appends a decoded piece to `out`; on failure `out` is back at its old size.
PackageResult<void> append_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::vector<std::uint8_t>& out, bool check_hash);

// Chunk `index` of a format-2 record, as a piece.
SealedPiece chunk_piece(const FileRecord& record, std::size_t index, std::span<const std::uint8_t> aad);

// Appends the checked content of a format-1 record's one block.
PackageResult<void> append_block(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                 Scratch& scratch, std::vector<std::uint8_t>& out);

// Every chunk of a format-2 record inside the file and within the limits,
// and the declared length what the chunks add up to.
PackageResult<void> check_chunk_list(const OpenPackage& package, const PackageFile& file, const FileRecord& record);

// Queues the integrity checks of chunk i of a format-2 record whose plain
// content lies in `plain` (untouched until the lane has moved on): the
// chunk's hash, and the whole file's (fed one chunk behind on the lane; for a
// single chunk the whole file is that chunk, so its hash is compared instead).
// With `whole_lane`, the whole file's hash runs there, beside the chunks'.
bool queue_checks(CheckLane& lane, const FileRecord& record, std::size_t i, std::span<const std::uint8_t> plain,
                  const std::shared_ptr<crypto::Sha256>& whole, CheckLane* whole_lane = nullptr);

}  // namespace zeft::detail
