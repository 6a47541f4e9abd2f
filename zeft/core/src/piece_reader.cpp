/*
 * Turns sealed pieces of a package file into plain bytes, or into an error. A piece passes the
 * bounds and size checks, is read into the scratch buffer, opened with AES-GCM, decompressed if it
 * was stored so, and hashed if the caller asks for that. The append functions put this path's
 * result at the end of a vector, while check_chunk_list and queue_checks serve records made of
 * chunks. Decodes work in the scratch they are given, so two at once need one each.
 */
#include "piece_reader.hpp"

#include <exception>
#include <string>

#include "zeft/secure.hpp"

namespace zeft::detail {

PackageResult<void> check_piece(const OpenPackage& package, const PackageFile& file, std::uint64_t offset,
                                std::uint64_t encrypted_len, std::uint64_t original_len, std::uint64_t max_plain) {
  std::uint64_t at = 0;
  std::uint64_t end = 0;
  // Both sums are tested for wrap-around: an offset near 2^64 could otherwise give a small end and
  // pass as inside the file. A piece that ends exactly at file.size() is accepted.
  if (__builtin_add_overflow(package.data_offset, offset, &at) || __builtin_add_overflow(at, encrypted_len, &end) ||
      end > file.size()) {
    return std::unexpected(PackageError::io("failed to fill whole buffer"));
  }
  if (original_len > max_plain || encrypted_len > max_stored_len(max_plain)) {
    return std::unexpected(PackageError::invalid("resource chunk is too large"));
  }
  return {};
}

PackageResult<void> make_room(std::vector<std::uint8_t>& content, std::uint64_t more, std::uint64_t limit) {
  const std::uint64_t need = content.size() + more;
  if (need <= content.capacity()) return {};
  try {
    std::vector<std::uint8_t> bigger;
    // Doubles the capacity but stays within limit: size 90, capacity 100, more 20 and limit 150
    // give need 110 and a reserve of 150. The room suffices only if limit is at least need.
    bigger.reserve(static_cast<std::size_t>(std::min(limit, std::max(need, 2 * std::uint64_t{content.capacity()}))));
    bigger.assign(content.begin(), content.end());
    // Only after the copy, since content is its source; a reserve that throws leaves content as it
    // was.
    secure_release(content);
    content = std::move(bigger);
  } catch (const std::exception&) {
    return std::unexpected(PackageError::io("cannot allocate " + std::to_string(need) + " bytes"));
  }
  return {};
}

PackageResult<void> decode_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::span<std::uint8_t> dest) {
  if (auto r = check_piece(package, file, piece.offset, piece.encrypted_len, piece.original_len, piece.max_plain); !r) {
    return r;
  }
  // check_piece keeps the region inside the file and its length bounded.
  const std::span<std::uint8_t> sealed = scratch.sealed.take(static_cast<std::size_t>(piece.encrypted_len));
  if (auto r = file.read_at(package.data_offset + piece.offset, sealed); !r) return r;
  // Without this test the subtraction below would wrap for a piece shorter than its tag.
  if (sealed.size() < kTagLen) return std::unexpected(PackageError::authentication());
  const std::size_t body = sealed.size() - kTagLen;

  if (!piece.compressed && body == dest.size()) {
    // Stored plain at its final length: decrypt straight into place.
    if (!crypto::aes_gcm_open_into(package.content_key, piece.nonce, piece.aad, sealed, dest)) {
      return std::unexpected(PackageError::authentication());
    }
    return {};
  }
  // Decrypted in place: the compressed payload never needs a second buffer.
  const std::span<std::uint8_t> plain = sealed.first(body);
  // Opened even when a stored piece's length is already known to be wrong, so that a bad tag is
  // reported ahead of the length.
  if (!crypto::aes_gcm_open_into(package.content_key, piece.nonce, piece.aad, sealed, plain)) {
    return std::unexpected(PackageError::authentication());
  }
  PackageResult<void> placed;
  if (!piece.compressed) {
    placed = std::unexpected(PackageError::integrity());  // stored, but not at its declared length
  } else if (auto got = scratch.decoder.decode_into(plain, dest); !got) {
    placed = std::unexpected(got.error());
  } else if (*got != dest.size()) {
    secure_zero(dest);
    placed = std::unexpected(PackageError::integrity());
  }
  secure_zero(plain);  // only the bytes decrypted here
  return placed;
}

PackageResult<void> decode_checked(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                   Scratch& scratch, std::span<std::uint8_t> dest) {
  if (auto r = decode_piece(package, file, piece, scratch, dest); !r) return r;
  if (crypto::sha256(dest) != piece.hash) {
    secure_zero(dest);
    return std::unexpected(PackageError::integrity());
  }
  return {};
}

PackageResult<void> append_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::vector<std::uint8_t>& out, bool check_hash) {
  const std::size_t old = out.size();
  // Resized before the decode checks anything, so original_len must already be bounded, as
  // append_block sees to. The span is taken afterwards because resize may move the buffer.
  out.resize(old + static_cast<std::size_t>(piece.original_len));
  const std::span<std::uint8_t> dest = std::span(out).subspan(old);
  auto r = check_hash ? decode_overlapped(package, file, piece, scratch, dest)
                      : decode_piece(package, file, piece, scratch, dest);
  if (!r) out.resize(old);
  return r;
}

// The piece refers to the record's nonce and hash and to the aad bytes without copying them, so
// these must outlive it.
SealedPiece chunk_piece(const FileRecord& record, std::size_t index, std::span<const std::uint8_t> aad) {
  const ChunkRecord& chunk = record.chunks[index];
  return {chunk.offset,     chunk.encrypted_len, chunk.nonce, aad,
          chunk.compressed, chunk.original_len,  chunk.hash,  kMaxChunkLen};
}

PackageResult<void> append_block(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                 Scratch& scratch, std::vector<std::uint8_t>& out) {
  // A block's length is checked before its room is made.
  if (auto r = check_piece(package, file, record.offset, record.encrypted_len, record.original_len, kMaxBlockLen); !r) {
    return r;
  }
  const auto aad = file_aad(package.package_id, record.id);
  return append_piece(package, file,
                      {record.offset, record.encrypted_len, record.nonce, aad, record.compressed, record.original_len,
                       record.hash, kMaxBlockLen},
                      scratch, out, true);
}

PackageResult<void> check_chunk_list(const OpenPackage& package, const PackageFile& file, const FileRecord& record) {
  std::uint64_t declared = 0;
  for (const ChunkRecord& chunk : record.chunks) {
    if (auto r = check_piece(package, file, chunk.offset, chunk.encrypted_len, chunk.original_len, kMaxChunkLen); !r) {
      return r;
    }
    if (__builtin_add_overflow(declared, std::uint64_t{chunk.original_len}, &declared)) {
      return std::unexpected(PackageError::integrity());
    }
  }
  // An empty list adds up to 0, so it passes only for an original_len of 0.
  if (declared != record.original_len) return std::unexpected(PackageError::integrity());
  return {};
}

bool queue_checks(CheckLane& lane, const FileRecord& record, std::size_t i, std::span<const std::uint8_t> plain,
                  const std::shared_ptr<crypto::Sha256>& whole, CheckLane* whole_lane) {
  const std::size_t n = record.chunks.size();
  if (whole_lane != nullptr && n > 1) {
    // The running hash needs the chunks submitted in order. Only the last one compares: with n =
    // 3, chunks 0 and 1 answer true after the update, and chunk 2 finishes the hash.
    const bool queued = whole_lane->submit([&record, i, n, plain, whole] {
      whole->update(plain);
      return i + 1 < n || whole->finish() == record.hash;
    });
    // Both lanes read plain and record, so these must stay valid until both jobs have run. If the
    // first submit is refused, the second is not made.
    return queued && lane.submit([&record, i, plain] { return crypto::sha256(plain) == record.chunks[i].hash; });
  }
  return lane.submit([&record, i, n, plain, whole] {
    const ChunkRecord& chunk = record.chunks[i];
    if (crypto::sha256(plain) != chunk.hash) return false;
    // plain has just matched chunk.hash, so comparing the two stored hashes replaces a second
    // pass; whole is not used for a single chunk.
    if (n == 1) return chunk.hash == record.hash;
    whole->update(plain);
    return i + 1 < n || whole->finish() == record.hash;
  });
}

}  // namespace zeft::detail
