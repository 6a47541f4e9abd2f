#include "zeft/writer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <system_error>
#include <vector>

#include "chunk_slots.hpp"
#include "codec.hpp"
#include "file_io.hpp"
#include "source_files.hpp"
#include "zeft/container.hpp"
#include "zeft/crypto.hpp"
#include "zeft/resource_path.hpp"
#include "zeft/secure.hpp"

namespace zeft {
namespace {

namespace fs = std::filesystem;
using detail::ChunkSlots;
using detail::collect_files;
using detail::lists;
using detail::Piece;
using detail::Slot;
using detail::SourceFile;
using detail::SourceFiles;

static_assert(kChunkSize == kMaxChunkLen, "readers refuse chunks larger than the writer's");

// A book program is a program: the staging file is created executable.
constexpr unsigned kOutputMode = 0755;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

PackageError fs_error(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return PackageError::io(std::string(what) + " " + path.string() + ": " + ec.message());
}

struct Keys {
  PackageId package_id{};
  ContentKey content_key{};
  Nonce key_nonce{};
  WrappedKey wrapped_key{};
  ~Keys() { secure_zero(content_key); }
};

// Workers that hash, compress and seal chunks. Every chunk is compressed on
// its own with the same settings, so which worker takes it changes nothing
// in the output; the main thread writes chunks in file order.
class SealingWorkers {
 public:
  SealingWorkers(const Keys& keys, std::size_t count) : keys_(keys) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  }
  ~SealingWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  SealingWorkers(const SealingWorkers&) = delete;
  SealingWorkers& operator=(const SealingWorkers&) = delete;

  void submit(Slot& slot) {
    {
      std::lock_guard lock(mutex_);
      slot.done = false;
      slot.seen_done = false;
      queue_.push_back(&slot);
    }
    wake_.notify_one();
  }
  void wait(Slot& slot) {
    if (slot.seen_done) return;
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return slot.done; });
    slot.seen_done = true;
  }

 private:
  void run() {
    detail::Compressor compressor(kZstdLevel);
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Slot* slot = queue_.front();
      queue_.pop_front();
      lock.unlock();
      seal(*slot, compressor);
      lock.lock();
      slot->done = true;
      finished_.notify_all();
    }
  }

  // Seals every piece of the slot, their payloads back to back in `sealed`.
  void seal(Slot& slot, detail::Compressor& compressor) {
    std::size_t total = 0;
    for (const Piece& piece : slot.pieces) total += piece.content.size() + kTagLen;
    const std::span<std::uint8_t> room = slot.sealed.take(total);
    std::size_t at = 0;
    for (Piece& piece : slot.pieces) {
      const std::span<std::uint8_t> own = room.subspan(at, piece.content.size() + kTagLen);
      at += own.size();
      seal(piece, own, compressor);
    }
  }

  // Compresses (when worth it), encrypts and keeps one chunk.
  void seal(Piece& piece, std::span<std::uint8_t> room, detail::Compressor& compressor) {
    const std::span<const std::uint8_t> plain = piece.content;
    ChunkRecord& chunk = piece.chunk;
    chunk = ChunkRecord{};
    chunk.original_len = static_cast<std::uint32_t>(plain.size());
    chunk.hash = crypto::sha256(plain);
    std::span<const std::uint8_t> payload = plain;
    if (plain.size() >= kCompressionThreshold) {
      // Output that does not fit the plain length is not worth keeping.
      auto n = compressor.compress_into(plain, room.first(plain.size()));
      if (!n) {
        piece.error = n.error();
        return;
      }
      if (*n != 0 && *n < plain.size()) {
        payload = room.first(*n);
        chunk.compressed = true;
      }
    }
    if (!crypto::random_bytes(chunk.nonce)) {
      piece.error = PackageError::io("the system random source failed");
      return;
    }
    const auto aad = chunk_aad(keys_.package_id, piece.file_id, piece.index);
    // Compressed payloads are sealed in place; plain ones into the same room.
    const std::span<std::uint8_t> out = room.first(payload.size() + kTagLen);
    if (!crypto::aes_gcm_seal_into(keys_.content_key, chunk.nonce, aad, payload, out)) {
      piece.error = PackageError::authentication();
      return;
    }
    chunk.encrypted_len = out.size();
    piece.out = out;
  }

  const Keys& keys_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Slot*> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The package file behind a buffer: sealed small chunks go out a quarter
// megabyte at a time rather than with a write each.
class BufferedOutput {
 public:
  explicit BufferedOutput(detail::File& out) : out_(out) { buffer_.reserve(kLen); }

  PackageResult<void> append(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > kLen) {
      if (auto r = flush(); !r) return r;
    }
    if (bytes.size() >= kLen) return out_.write_all(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  PackageResult<void> flush() {
    if (buffer_.empty()) return {};
    auto r = out_.write_all(buffer_);
    buffer_.clear();
    return r;
  }

 private:
  static constexpr std::size_t kLen = 256 * 1024;
  detail::File& out_;
  std::vector<std::uint8_t> buffer_;
};

class PackageWriter {
 public:
  PackageWriter(const Keys& keys, detail::File& out)
      : keys_(keys), out_(out), slots_(worker_count()), workers_(keys, worker_count()) {}

  PackageResult<void> append(std::span<const std::uint8_t> bytes) {
    if (auto r = out_.append(bytes); !r) return r;
    position_ += bytes.size();
    return {};
  }
  PackageResult<void> flush() { return out_.flush(); }

  std::uint64_t position() const { return position_; }

  // Reads one file into chunks and hands them to the workers; its record is
  // completed as its chunks are written (finish() or a later add_file()).
  PackageResult<void> add_file(std::uint64_t id, std::string path, const fs::path& source, std::uint64_t data_offset,
                               std::uint64_t& source_bytes, std::vector<FileRecord>& records) {
    data_offset_ = data_offset;
    auto r = read_file(id, std::move(path), source, source_bytes, records);
    if (!r) return drain_then(r.error(), records);
    return {};
  }

  // Writes every chunk still on its way; the first failure in file order wins.
  PackageResult<void> finish(std::vector<FileRecord>& records) {
    submit_batch();
    while (!pending_.empty()) {
      if (auto r = write_front(records); !r) return drain_then(r.error(), records);
    }
    return {};
  }

  static PackageError random_failed() { return PackageError::io("the system random source failed"); }

 private:
  static std::size_t worker_count() {
    // Two workers overlap the compression with reading and writing; one
    // large slot each (reading a chunk takes far less than compressing one),
    // so their buffers and contexts stay within the writer's memory budget.
    return std::thread::hardware_concurrency() >= 3 ? 2 : 1;
  }

  // In file order: a file's start, its chunks, its end.
  struct Pending {
    std::size_t record;
    bool starts_file;
    bool ends_file;
    Slot* slot;  // null for a file without content
    std::size_t piece;
  };

  PackageResult<void> read_file(std::uint64_t id, std::string path, const fs::path& source, std::uint64_t& source_bytes,
                                std::vector<FileRecord>& records) {
    std::uint64_t length = 0;
    auto in = detail::File::open_regular(source, length);
    if (!in) return std::unexpected(in.error());

    FileRecord record;
    record.id = id;
    record.mime = std::string(media_type_for_path(path));
    record.path = std::move(path);
    record.original_len = length;
    source_bytes = saturating_add(source_bytes, length);
    const std::size_t at = records.size();
    records.push_back(std::move(record));
    const std::uint64_t expected = length;

    auto changed = [&] {
      return std::unexpected(PackageError::io("file changed size while it was read: " + source.string()));
    };
    std::uint64_t total = 0;
    std::uint64_t index = 0;
    bool started = false;
    while (true) {
      // One byte past what is left shows a file that grew; a read that comes
      // back short once all of it is there is the end (regular files read
      // short only there), so a small file costs one read, not two.
      const std::uint64_t left = expected - std::min(total, expected);
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, left + 1));
      Slot* slot = nullptr;
      if (auto r = room_for(records, want, slot); !r) return r;
      const std::span<std::uint8_t> room = ChunkSlots::room(*slot, want);
      auto n = in->read_fill(room, static_cast<std::size_t>(std::min<std::uint64_t>(want, left)));
      if (!n) {
        slots_.unused(slot);
        return std::unexpected(n.error());
      }
      if (*n == 0) {
        slots_.unused(slot);
        break;
      }
      total += *n;
      if (total > expected) {
        slots_.unused(slot);
        return changed();
      }
      const bool ready = ChunkSlots::add(*slot, Piece{room.first(*n), id, index++, {}, {}, std::nullopt});
      pending_.push_back({at, !started, false, slot, slot->pieces.size() - 1});
      started = true;
      if (ready && slot->batch) {
        submit_batch();
      } else if (ready) {
        workers_.submit(*slot);
      }
      if (total == expected && *n < want) break;
    }
    if (total != expected) return changed();
    if (!started) {
      pending_.push_back({at, true, true, nullptr, 0});
    } else {
      pending_.back().ends_file = true;
    }
    return {};
  }

  // A slot with room for a chunk of up to `want` bytes: the open batch when
  // the chunk is small and fits, else a free slot, writing finished chunks
  // in order until one is free.
  PackageResult<void> room_for(std::vector<FileRecord>& records, std::size_t want, Slot*& slot) {
    slot = slots_.open_batch_for(want);
    if (slot != nullptr) return {};
    if (ChunkSlots::batched(want)) submit_batch();
    while ((slot = slots_.take(want)) == nullptr) {
      if (auto r = write_front(records); !r) return r;
    }
    return {};
  }

  // Hands the batch being filled to the workers (or back, when it is empty).
  void submit_batch() {
    if (Slot* slot = slots_.close_batch()) workers_.submit(*slot);
  }

  // Completes the oldest pending step: waits for its chunk and writes it.
  PackageResult<void> write_front(std::vector<FileRecord>& records) {
    const Pending step = pending_.front();
    pending_.pop_front();
    FileRecord& record = records[step.record];
    if (step.starts_file) {
      record.offset = position_ - data_offset_;
      whole_ = crypto::Sha256();
    }
    PackageResult<void> r;
    if (Slot* slot = step.slot) {
      if (slots_.is_open(slot)) submit_batch();
      workers_.wait(*slot);
      Piece& piece = slot->pieces[step.piece];
      if (piece.error) {
        failed_in_order_ = true;
        r = std::unexpected(*piece.error);
      } else {
        // A one-chunk file's hash is its chunk's; only longer files hash twice.
        const bool one_chunk = step.starts_file && step.ends_file;
        if (!one_chunk) whole_.update(piece.content);
        piece.chunk.offset = position_ - data_offset_;
        r = append(piece.out);
        if (!r) failed_in_order_ = true;
        if (r) {
          record.encrypted_len = saturating_add(record.encrypted_len, piece.chunk.encrypted_len);
          record.chunks.push_back(piece.chunk);
        }
      }
      slots_.written_back(slot);
    }
    if (r && step.ends_file) {
      record.hash = step.starts_file && record.chunks.size() == 1 ? record.chunks[0].hash : whole_.finish();
    }
    return r;
  }

  // After a failure the chunks still on their way are settled: when the
  // failure came from reading a later file, an earlier chunk's failure comes
  // first (as it would have one file at a time); everything is then dropped.
  PackageResult<void> drain_then(PackageError failure, std::vector<FileRecord>& records) {
    submit_batch();
    std::optional<PackageError> first;
    if (failed_in_order_) first = failure;
    while (!pending_.empty()) {
      if (!first) {
        if (auto r = write_front(records); !r) first = r.error();
        continue;
      }
      if (Slot* slot = pending_.front().slot) {
        workers_.wait(*slot);
        slot->sealed.wipe();
        slots_.written_back(slot);
      }
      pending_.pop_front();
    }
    return std::unexpected(first ? *first : failure);
  }

  const Keys& keys_;
  BufferedOutput out_;
  // Declared before the workers, so the workers have stopped before the
  // slots they may still hold go away.
  ChunkSlots slots_;
  SealingWorkers workers_;
  std::deque<Pending> pending_;
  crypto::Sha256 whole_;
  std::uint64_t position_ = 0;
  std::uint64_t data_offset_ = 0;
  bool failed_in_order_ = false;
};

PackageResult<void> copy_runner(const fs::path& runner, PackageWriter& writer) {
  std::uint64_t length = 0;
  auto in = detail::File::open_regular(runner, length);
  if (!in) return std::unexpected(in.error());
  std::vector<std::uint8_t> buf(1 << 20);
  while (true) {
    auto n = in->read_fill(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto r = writer.append(std::span(buf).first(*n)); !r) return r;
  }
}

PackageResult<PackSummary> write_package(const fs::path& staging, const PackOptions& options, const fs::path& root,
                                         SourceFiles files, const Keys& keys) {
  auto out = detail::File::create_new(staging, kOutputMode);
  if (!out) return std::unexpected(out.error());
  PackageWriter writer(keys, *out);
  if (auto r = copy_runner(options.runner_path, writer); !r) return std::unexpected(r.error());
  const std::uint64_t data_offset = writer.position();

  Manifest manifest;
  manifest.format_version = kFormatVersion2;
  manifest.package_id = keys.package_id;
  manifest.metadata = build_book_metadata(options);
  manifest.entry_path = std::string(kEntryPath);
  manifest.files.reserve(files.size());
  std::uint64_t source_bytes = 0;
  std::uint64_t id = 1;
  // Each entry's texts leave the list as its record takes its path, so the
  // two are never both held for every file.
  const std::string prefix = root.native() + '/';
  for (SourceFile& entry : files) {
    const fs::path source = prefix + entry.relative();
    SourceFile taken = std::move(entry);
    if (auto r = writer.add_file(id++, std::move(taken.path), source, data_offset, source_bytes, manifest.files); !r) {
      return std::unexpected(r.error());
    }
  }
  SourceFiles().swap(files);
  if (auto r = writer.finish(manifest.files); !r) return std::unexpected(r.error());

  PackageFooter footer;
  footer.version = kFormatVersion2;
  footer.footer_len = kFooterLen;
  footer.data_offset = data_offset;
  footer.manifest_offset = writer.position();
  footer.data_len = footer.manifest_offset - data_offset;
  footer.package_id = keys.package_id;
  footer.key_nonce = keys.key_nonce;
  footer.wrapped_key = keys.wrapped_key;

  // The manifest text is hashed, sealed and written as it is made, a record
  // at a time, so its size never shows in the writer's memory.
  Nonce manifest_nonce{};
  if (!crypto::random_bytes(manifest_nonce)) return std::unexpected(PackageWriter::random_failed());
  if (auto r = writer.append(manifest_nonce); !r) return std::unexpected(r.error());
  crypto::Sha256 manifest_hash;
  crypto::AesGcmSealer sealer(keys.content_key, manifest_nonce, manifest_aad());
  std::vector<std::uint8_t> sealed_piece;
  std::uint64_t text_len = 0;
  auto written = write_manifest_text(manifest, [&](std::string_view piece) -> PackageResult<void> {
    text_len += piece.size();
    // Readers refuse a larger manifest region, so such a book would not open.
    if (text_len + kNonceLen + kTagLen > kMaxManifestLen) {
      return std::unexpected(PackageError::invalid("manifest is too large"));
    }
    const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    manifest_hash.update(plain);
    sealed_piece.resize(plain.size());
    if (!sealer.update(plain, sealed_piece)) return std::unexpected(PackageError::authentication());
    return writer.append(sealed_piece);
  });
  if (!written) return std::unexpected(written.error());
  std::array<std::uint8_t, kTagLen> tag{};
  if (!sealer.finish(tag)) return std::unexpected(PackageError::authentication());
  if (auto r = writer.append(tag); !r) return std::unexpected(r.error());
  footer.manifest_hash = manifest_hash.finish();
  footer.manifest_len = kNonceLen + text_len + kTagLen;

  const auto encoded = encode_footer(footer);
  if (auto r = writer.append(encoded); !r) return std::unexpected(r.error());
  if (auto r = writer.flush(); !r) return std::unexpected(r.error());
  if (auto r = out->sync(); !r) return std::unexpected(r.error());
  auto size = out->size();
  if (!size) return std::unexpected(size.error());

  PackSummary summary;
  summary.output_path = options.output_path;
  summary.file_count = manifest.files.size();
  summary.source_bytes = source_bytes;
  summary.output_bytes = *size;
  return summary;
}

}  // namespace

fs::path staging_path_for(const fs::path& output_path) {
  fs::path staging = output_path;
  staging.replace_extension(kStagingExtension);
  return staging;
}

PackageResult<PackSummary> pack_book(const PackOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(options.runner_path, ec)) {
    return std::unexpected(PackageError::invalid("runner template does not exist: " + options.runner_path.string()));
  }
  if (!fs::exists(options.input_dir, ec)) {
    return std::unexpected(PackageError::invalid("input directory does not exist: " + options.input_dir.string()));
  }
  const fs::path root = fs::canonical(options.input_dir, ec);
  if (ec) return std::unexpected(fs_error("cannot resolve", options.input_dir, ec));
  if (!fs::is_directory(root, ec)) {
    return std::unexpected(PackageError::invalid("input is not a directory: " + options.input_dir.string()));
  }

  auto files = collect_files(root);
  if (!files) return std::unexpected(files.error());
  if (!lists(*files, kEntryPath)) return std::unexpected(PackageError::missing_entry());

  Keys keys;
  if (!crypto::random_bytes(keys.package_id) || !crypto::random_bytes(keys.content_key) ||
      !crypto::random_bytes(keys.key_nonce)) {
    return std::unexpected(PackageWriter::random_failed());
  }
  auto wrapped = wrap_content_key(keys.package_id, keys.key_nonce, keys.content_key);
  if (!wrapped) return std::unexpected(wrapped.error());
  keys.wrapped_key = *wrapped;

  const fs::path& output = options.output_path;
  const fs::path staging = staging_path_for(output);
  // Deleting "the staging file" would otherwise delete the output itself.
  if (staging == output) {
    return std::unexpected(PackageError::invalid("output path ends in the staging extension: " + output.string()));
  }
  // A directory at the output is the user's, never replaced by the book.
  if (fs::is_directory(fs::symlink_status(output, ec))) {
    return std::unexpected(PackageError::invalid("output is a directory: " + output.string()));
  }
  const fs::path parent = output.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(fs_error("cannot create directory", parent, ec));
  }
  if (fs::exists(fs::symlink_status(staging, ec))) {
    fs::remove(staging, ec);
    if (ec) return std::unexpected(fs_error("cannot remove", staging, ec));
  }

  auto summary = write_package(staging, options, root, std::move(*files), keys);
  secure_zero(keys.content_key);
  if (!summary) {
    fs::remove(staging, ec);  // best effort; the write failure is what counts
    return std::unexpected(summary.error());
  }

  // The rename replaces a previous book program atomically, so it stays whole
  // until the new one is complete. A directory that appeared at the output
  // meanwhile makes the rename fail; no failure leaves the staging file behind.
  if (fs::is_directory(fs::symlink_status(output, ec))) {
    fs::remove(staging, ec);
    return std::unexpected(PackageError::invalid("output is a directory: " + output.string()));
  }
  fs::rename(staging, output, ec);
  if (ec) {
    const PackageError failed = fs_error("cannot rename", staging, ec);
    fs::remove(staging, ec);
    return std::unexpected(failed);
  }
  return summary;
}

}  // namespace zeft
