// Reads of one resource a chunk at a time, each step's bytes counted only
// once checked.
#include <optional>

#include "piece_reader.hpp"

namespace zeft {

using namespace detail;

struct SteppedRead::State {
  State(const OpenPackage& p, const FileRecord& r, PackageFile f, std::span<std::uint8_t> d)
      : package(p), record(r), file(std::move(f)), dest(d) {}
  const OpenPackage& package;
  const FileRecord& record;
  PackageFile file;
  std::span<std::uint8_t> dest;
  ScratchLease scratch;
  // Several chunks only.
  struct Lanes {
    CheckLane chunks;
    CheckLane whole;
    // Waits for both; true when every check passed.
    bool finish() {
      const bool chunks_ok = chunks.finish();
      return whole.finish() && chunks_ok;
    }
  };
  std::shared_ptr<crypto::Sha256> whole;
  std::optional<Lanes> lanes;
  std::size_t chunk = 0;
  std::size_t decoded = 0;
  std::size_t filled = 0;
  bool finished = false;
  std::optional<PackageError> failed;

  PackageResult<void> step() {
    if (package.format_version == kFormatVersion1) {
      const auto aad = file_aad(package.package_id, record.id);
      auto r = decode_overlapped(package, file,
                                 {record.offset, record.encrypted_len, record.nonce, aad, record.compressed,
                                  record.original_len, record.hash, kMaxBlockLen},
                                 *scratch, dest);
      if (!r) return r;
      filled = dest.size();
      finished = true;
      return {};
    }
    const std::size_t n = record.chunks.size();
    if (n == 0) {
      if (crypto::sha256({}) != record.hash) return std::unexpected(PackageError::integrity());
      finished = true;
      return {};
    }
    const ChunkRecord& c = record.chunks[chunk];
    const auto aad = chunk_aad(package.package_id, record.id, chunk);
    if (n == 1) {
      // One chunk is the whole file: its verified hash must be the file's.
      if (auto r = decode_overlapped(package, file, chunk_piece(record, 0, aad), *scratch, dest); !r) return r;
      if (c.hash != record.hash) {
        secure_zero(dest);
        return std::unexpected(PackageError::integrity());
      }
      filled = dest.size();
      finished = true;
      return {};
    }
    // Several chunks: decoded here while the lanes check the one before (its
    // own hash, and the whole file's beside it), as a whole read does. A
    // chunk's bytes count once its check has passed, so a step counts the
    // chunk before it; the last step waits for every check.
    const std::span<std::uint8_t> part = dest.subspan(decoded, c.original_len);
    auto r = decode_piece(package, file, chunk_piece(record, chunk, aad), *scratch, part);
    if (!r) return lanes->finish() ? r : std::unexpected(PackageError::integrity());
    if (!queue_checks(lanes->chunks, record, chunk, part, whole, &lanes->whole)) {
      return std::unexpected(PackageError::integrity());
    }
    filled = decoded;  // submitting waited for the checks of every chunk before this one
    decoded += part.size();
    if (++chunk < n) return {};
    if (!lanes->finish()) return std::unexpected(PackageError::integrity());
    filled = decoded;
    finished = true;
    return {};
  }
};

SteppedRead::SteppedRead(std::unique_ptr<State> state) : state_(std::move(state)) {}
SteppedRead::SteppedRead(SteppedRead&&) noexcept = default;
SteppedRead& SteppedRead::operator=(SteppedRead&&) noexcept = default;
SteppedRead::~SteppedRead() = default;

PackageResult<SteppedRead> SteppedRead::start(const OpenPackage& package, const FileRecord& record,
                                              std::span<std::uint8_t> dest) {
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());
  if (package.format_version == kFormatVersion1) {
    if (auto r = check_piece(package, *file, record.offset, record.encrypted_len, record.original_len, kMaxBlockLen);
        !r) {
      return std::unexpected(r.error());
    }
  } else if (auto r = check_chunk_list(package, *file, record); !r) {
    return std::unexpected(r.error());
  }
  if (dest.size() != record.original_len) return std::unexpected(PackageError::integrity());
  auto state = std::make_unique<State>(package, record, std::move(*file), dest);
  if (record.chunks.size() > 1) {
    state->whole = std::make_shared<crypto::Sha256>();
    state->lanes.emplace();
  }
  return SteppedRead(std::move(state));
}

PackageResult<std::size_t> SteppedRead::next() {
  State& s = *state_;
  if (s.failed) return std::unexpected(*s.failed);
  if (s.finished) return s.filled;
  if (auto r = s.step(); !r) {
    s.failed = r.error();
    return std::unexpected(r.error());
  }
  return s.filled;
}

bool SteppedRead::done() const { return state_->finished || state_->failed.has_value(); }

}  // namespace zeft
