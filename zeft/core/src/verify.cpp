// Verifying every resource of a package, streamed so memory stays flat.
#include <array>
#include <optional>

#include "piece_reader.hpp"

namespace zeft {
namespace {

using namespace detail;

// Below this a one-chunk file is checked on the verifying thread itself.
constexpr std::size_t kInlineCheck = 32 * 1024;

// Verifies a format-2 record chunk by chunk into two alternating buffers:
// the lane checks one while the next is decoded.
PackageResult<void> verify_chunked(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                   Scratch& scratch, std::array<RawBuffer, 2>& buffers, std::size_t& turn,
                                   CheckLane& lane) {
  if (auto r = check_chunk_list(package, file, record); !r) return r;
  if (record.chunks.empty()) {
    return lane.submit([&record] { return crypto::sha256({}) == record.hash; })
               ? PackageResult<void>{}
               : std::unexpected(PackageError::integrity());
  }
  const std::size_t n = record.chunks.size();
  const auto whole = n > 1 ? std::make_shared<crypto::Sha256>() : nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const auto aad = chunk_aad(package.package_id, record.id, i);
    const std::size_t len = record.chunks[i].original_len;
    if (len >= kOverlapFrom) {
      // A large chunk is checked in steps as it decodes, into the first
      // buffer alone (once the checks before it are done), so verifying
      // holds one large chunk, not two.
      if (!lane.finish()) return std::unexpected(PackageError::integrity());
      const std::span<std::uint8_t> plain = buffers[0].take(len);
      if (auto r = decode_overlapped(package, file, chunk_piece(record, i, aad), scratch, plain, whole); !r) return r;
      const bool file_ok = n == 1 ? record.chunks[0].hash == record.hash : i + 1 < n || whole->finish() == record.hash;
      if (!file_ok) return std::unexpected(PackageError::integrity());
      continue;
    }
    if (n == 1 && len < kInlineCheck) {
      // A small file is checked at once: handing it to the lane costs more
      // than its hash. Its buffer is the one the lane is not holding, and
      // stays so for the next chunk.
      const std::span<std::uint8_t> plain = buffers[turn % 2].take(len);
      if (auto r = decode_piece(package, file, chunk_piece(record, 0, aad), scratch, plain); !r) return r;
      const ChunkRecord& chunk = record.chunks[0];
      if (crypto::sha256(plain) != chunk.hash || chunk.hash != record.hash) {
        return std::unexpected(PackageError::integrity());
      }
      continue;
    }
    RawBuffer& buffer = buffers[turn++ % 2];
    const std::span<std::uint8_t> plain = buffer.take(len);
    if (auto r = decode_piece(package, file, chunk_piece(record, i, aad), scratch, plain); !r) return r;
    if (!queue_checks(lane, record, i, plain, whole)) return std::unexpected(PackageError::integrity());
  }
  return {};
}

// Verifies a format-1 block while streaming it through the cipher and the
// decoder in small pieces; errors keep the order of a whole read (the tag
// first, then the content).
PackageResult<void> verify_block(const OpenPackage& package, const PackageFile& file, const FileRecord& record) {
  if (auto r = check_piece(package, file, record.offset, record.encrypted_len, record.original_len, kMaxBlockLen); !r) {
    return r;
  }
  if (record.encrypted_len < kTagLen) return std::unexpected(PackageError::authentication());
  constexpr std::size_t kPiece = 1 << 20;
  const std::uint64_t at = package.data_offset + record.offset;
  const std::uint64_t body = record.encrypted_len - kTagLen;
  const auto aad = file_aad(package.package_id, record.id);
  crypto::AesGcmOpener opener(package.content_key, record.nonce, aad);
  detail::StreamDecoder decoder;
  crypto::Sha256 whole;
  std::uint64_t produced = 0;
  std::optional<PackageError> content_error;
  auto take = [&](std::span<const std::uint8_t> piece) -> PackageResult<void> {
    produced += piece.size();
    if (produced > record.original_len) return std::unexpected(PackageError::integrity());
    whole.update(piece);
    return {};
  };
  std::vector<std::uint8_t> sealed(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body)));
  std::vector<std::uint8_t> plain(sealed.size());
  for (std::uint64_t done = 0; done < body;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body - done));
    const std::span<std::uint8_t> in(sealed.data(), n);
    const std::span<std::uint8_t> out(plain.data(), n);
    if (auto r = file.read_at(at + done, in); !r) return r;
    if (!opener.update(in, out)) return std::unexpected(PackageError::authentication());
    if (!content_error) {
      auto r = record.compressed ? decoder.feed(out, take) : take(out);
      if (!r) content_error = r.error();
    }
    secure_zero(out);
    done += n;
  }
  secure_release(plain);
  std::array<std::uint8_t, kTagLen> tag{};
  if (auto r = file.read_at(at + body, tag); !r) return r;
  if (!opener.finish(tag)) return std::unexpected(PackageError::authentication());
  if (content_error) return std::unexpected(*content_error);
  if (record.compressed && !decoder.complete()) return std::unexpected(PackageError::io("zstd: incomplete frame"));
  if (produced != record.original_len || whole.finish() != record.hash) {
    return std::unexpected(PackageError::integrity());
  }
  return {};
}

}  // namespace

PackageResult<std::uint64_t> verify_all_resources(const OpenPackage& package) {
  // Each record is checked as stored (not through a path lookup) and
  // streamed, so memory stays flat whatever the package declares.
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());
  ScratchLease scratch;
  std::array<RawBuffer, 2> buffers;
  std::size_t turn = 0;
  CheckLane lane;
  std::uint64_t count = 0;
  for (const FileRecord& record : package.files) {
    auto r = package.format_version == kFormatVersion1
                 ? verify_block(package, *file, record)
                 : verify_chunked(package, *file, record, *scratch, buffers, turn, lane);
    // A check still running on the lane belongs to an earlier chunk.
    if (!r) return std::unexpected(lane.finish() ? r.error() : PackageError::integrity());
    ++count;
  }
  if (!lane.finish()) return std::unexpected(PackageError::integrity());
  return count;
}

}  // namespace zeft
