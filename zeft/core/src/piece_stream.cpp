// Reads of one resource as a stream of pieces: a sealed chunk is read and
// its tag checked, then its content is decoded a step at a time into a few
// reused buffers while helper threads hash what was handed out. Memory stays
// at one sealed chunk and a few steps whatever length the record declares.
#include <algorithm>
#include <array>
#include <optional>

#include "piece_reader.hpp"
#include "zeft/secure.hpp"

namespace zeft {

using namespace detail;

namespace {

constexpr std::size_t kFirstStep = 64 * 1024;
constexpr std::size_t kLargestStep = 512 * 1024;
// Smaller contents are hashed where they are decoded: handing a few
// kilobytes to another thread costs more than hashing them.
constexpr std::uint64_t kHashBesideFrom = 1024 * 1024;

}  // namespace

struct PieceStream::State {
  State(const OpenPackage& p, const FileRecord& r, PackageFile f) : package(p), record(r), file(std::move(f)) {}
  ~State() {
    // Both lanes and the read ahead stop before the buffers they use are wiped.
    lanes.reset();
    settle_ahead();
    for (auto& buffer : ring) buffer.wipe();
    if (payload_plain) (*scratch).sealed.wipe();
    ahead_buffer.wipe();
  }

  const OpenPackage& package;
  const FileRecord& record;
  PackageFile file;
  ScratchLease scratch;
  PullDecoder decoder;
  std::array<RawBuffer, 3> ring;  // decoded steps; a step is reused two steps later
  std::size_t ring_next = 0;

  // Hashing beside the decoding, one step behind at most on each lane.
  struct Lanes {
    CheckLane chunk;
    CheckLane whole;
    bool finish() {
      const bool chunk_ok = chunk.finish();
      return whole.finish() && chunk_ok;
    }
  };
  std::optional<Lanes> lanes;
  crypto::Sha256 chunk_hash;
  crypto::Sha256 whole_hash;

  std::size_t piece_count = 0;  // chunks, or 1 for a format-1 block
  std::size_t piece = 0;        // the piece being handed out
  bool piece_open = false;
  std::span<const std::uint8_t> payload;  // the opened payload of the current piece
  bool payload_plain = false;             // the sealed buffer holds plain content
  std::size_t payload_pos = 0;            // stored content handed out so far
  std::uint64_t piece_left = 0;           // content of the current piece still to come
  std::size_t step = kFirstStep;
  bool finished = false;
  std::optional<PackageError> failed;

  // The next piece, read and opened on a helper while this one is handed
  // out, so its read and decryption overlap the hashing of this one. Its
  // plain payload lies in `ahead_buffer` until it becomes the current piece.
  RawBuffer ahead_buffer;
  std::optional<Helper> ahead;
  std::size_t ahead_piece = 0;
  PackageResult<std::span<std::uint8_t>> ahead_result;

  void settle_ahead() {
    if (ahead) ahead->wait();
    ahead.reset();
  }

  SealedPiece sealed_piece(std::size_t i, std::span<const std::uint8_t> aad) const {
    if (package.format_version == kFormatVersion1) {
      return {record.offset,     record.encrypted_len, record.nonce, aad,
              record.compressed, record.original_len,  record.hash,  kMaxBlockLen};
    }
    return chunk_piece(record, i, aad);
  }
  const Sha256Digest& piece_hash(std::size_t i) const {
    return package.format_version == kFormatVersion1 ? record.hash : record.chunks[i].hash;
  }

  // Reads piece i into `buffer` and checks its tag: the opened payload.
  PackageResult<std::span<std::uint8_t>> read_opened(std::size_t i, RawBuffer& buffer) const {
    const auto chunk_label = chunk_aad(package.package_id, record.id, i);
    const auto block_label = file_aad(package.package_id, record.id);
    const std::span<const std::uint8_t> aad = package.format_version == kFormatVersion1
                                                  ? std::span<const std::uint8_t>(block_label)
                                                  : std::span<const std::uint8_t>(chunk_label);
    const SealedPiece p = sealed_piece(i, aad);
    const std::span<std::uint8_t> sealed = buffer.take(static_cast<std::size_t>(p.encrypted_len));
    if (auto r = file.read_at(package.data_offset + p.offset, sealed); !r) return std::unexpected(r.error());
    if (sealed.size() < kTagLen) return std::unexpected(PackageError::authentication());
    const std::span<std::uint8_t> plain = sealed.first(sealed.size() - kTagLen);
    if (!crypto::aes_gcm_open_into(package.content_key, p.nonce, p.aad, sealed, plain)) {
      return std::unexpected(PackageError::authentication());
    }
    return plain;
  }

  // Starts reading the piece after the current one on a helper.
  void read_ahead() {
    if (!lanes || piece + 1 >= piece_count) return;
    ahead_buffer.wipe();
    ahead_piece = piece + 1;
    ahead.emplace([this, i = piece + 1] { ahead_result = read_opened(i, ahead_buffer); });
  }

  // Reads piece i and checks its tag; nothing of it is handed out before.
  PackageResult<void> open_piece() {
    const SealedPiece p = sealed_piece(piece, {});
    // The sealed buffer is reused: whatever it held in the clear goes first.
    if (payload_plain) (*scratch).sealed.wipe();
    payload_plain = false;
    PackageResult<std::span<std::uint8_t>> opened = std::span<std::uint8_t>{};
    if (ahead && ahead_piece == piece) {
      settle_ahead();
      // The piece read ahead becomes the current one; the current buffer
      // (wiped above) takes the next.
      swap((*scratch).sealed, ahead_buffer);
      opened = std::move(ahead_result);
    } else {
      settle_ahead();
      opened = read_opened(piece, (*scratch).sealed);
    }
    payload_plain = true;
    if (!opened) return std::unexpected(opened.error());
    const std::span<std::uint8_t> plain = *opened;
    if (!p.compressed && plain.size() != p.original_len) return std::unexpected(PackageError::integrity());
    read_ahead();
    payload = plain;
    payload_pos = 0;
    piece_left = p.original_len;
    if (p.compressed) decoder.reset(plain, p.original_len);
    piece_open = true;
    return {};
  }

  // The next decoded part of the open piece (empty when it has no more).
  PackageResult<std::span<const std::uint8_t>> next_part() {
    const SealedPiece p = sealed_piece(piece, {});
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(step, piece_left));
    step = std::min(2 * step, kLargestStep);
    if (!p.compressed) {
      const auto part = payload.subspan(payload_pos, want);
      payload_pos += want;
      piece_left -= want;
      return part;
    }
    if (want == 0) {
      // Nothing more may come: a longer content is refused here.
      auto tail = decoder.next({});
      if (!tail) return std::unexpected(tail.error());
      return std::span<const std::uint8_t>{};
    }
    RawBuffer& buffer = ring[ring_next];
    ring_next = (ring_next + 1) % ring.size();
    const std::span<std::uint8_t> out = buffer.take(want);
    auto got = decoder.next(out);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(PackageError::integrity());  // shorter than declared
    piece_left -= *got;
    return std::span<const std::uint8_t>(out.first(*got));
  }

  // Hashes a part: beside the decoding on the lanes, or here.
  bool hash_part(std::span<const std::uint8_t> part) {
    const bool whole = piece_count > 1;
    if (!lanes) {
      chunk_hash.update(part);
      if (whole) whole_hash.update(part);
      return true;
    }
    if (whole && !lanes->whole.submit([this, part] {
          whole_hash.update(part);
          return true;
        })) {
      return false;
    }
    return lanes->chunk.submit([this, part] {
      chunk_hash.update(part);
      return true;
    });
  }

  // After the last part of a piece: its hash (and after the last piece the
  // whole file's) must match before anything more is handed out.
  bool close_piece() {
    if (lanes && !lanes->finish()) return false;
    const bool chunk_ok = chunk_hash.finish() == piece_hash(piece);
    chunk_hash = crypto::Sha256();
    if (!chunk_ok) return false;
    if (piece + 1 < piece_count) return true;
    if (piece_count == 1) return piece_hash(0) == record.hash;
    return whole_hash.finish() == record.hash;
  }

  PackageResult<std::span<const std::uint8_t>> next() {
    while (piece < piece_count) {
      if (!piece_open) {
        if (auto r = open_piece(); !r) return std::unexpected(r.error());
      }
      auto part = next_part();
      if (!part) return part;
      if (!part->empty()) {
        if (!hash_part(*part)) return std::unexpected(PackageError::integrity());
        if (piece_left != 0) return part;
      }
      // The part that completes a piece waits for its hash (and the file's
      // after the last piece), so a chunk that fails is never handed out
      // whole, and neither is the file.
      if (!part->empty()) {
        if (auto tail = next_part(); !tail) return tail;
      }
      if (!close_piece()) return std::unexpected(PackageError::integrity());
      piece_open = false;
      ++piece;
      if (!part->empty()) return part;
    }
    if (piece_count == 0 && crypto::sha256({}) != record.hash) return std::unexpected(PackageError::integrity());
    finished = true;
    return std::span<const std::uint8_t>{};
  }
};

PieceStream::PieceStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
PieceStream::PieceStream(PieceStream&&) noexcept = default;
PieceStream& PieceStream::operator=(PieceStream&&) noexcept = default;
PieceStream::~PieceStream() = default;

PackageResult<PieceStream> PieceStream::start(const OpenPackage& package, const FileRecord& record) {
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());
  std::size_t count = 0;
  if (package.format_version == kFormatVersion1) {
    if (auto r = check_piece(package, *file, record.offset, record.encrypted_len, record.original_len, kMaxBlockLen);
        !r) {
      return std::unexpected(r.error());
    }
    count = 1;
  } else {
    if (auto r = check_chunk_list(package, *file, record); !r) return std::unexpected(r.error());
    count = record.chunks.size();
  }
  auto state = std::make_unique<State>(package, record, std::move(*file));
  state->piece_count = count;
  if (record.original_len >= kHashBesideFrom) state->lanes.emplace();
  return PieceStream(std::move(state));
}

PackageResult<std::span<const std::uint8_t>> PieceStream::next() {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  if (s.finished) return std::span<const std::uint8_t>{};
  auto part = s.next();
  if (!part) s.failed = part.error();
  return part;
}

bool PieceStream::done() const { return state_->finished || state_->failed.has_value(); }

}  // namespace zeft
