// Verifying every resource of a package, streamed so memory stays flat.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "open_observer.hpp"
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

// Verifies one record with a worker's own file handle, buffers and lane.
struct VerifyWorker {
  explicit VerifyWorker(PackageFile f) : file(std::move(f)) {}
  PackageFile file;
  ScratchLease scratch;
  std::array<RawBuffer, 2> buffers;
  std::size_t turn = 0;
  CheckLane lane;

  PackageResult<void> verify(const OpenPackage& package, const FileRecord& record) {
    auto r = package.format_version == kFormatVersion1
                 ? verify_block(package, file, record)
                 : verify_chunked(package, file, record, *scratch, buffers, turn, lane);
    // A check still running on the lane belongs to an earlier chunk of this record.
    if (!lane.finish()) return std::unexpected(PackageError::integrity());
    return r;
  }
};

// A record with a chunk (or block) this long holds several MiB while it is
// verified; one such record at a time keeps verifying's memory flat.
bool holds_much(const OpenPackage& package, const FileRecord& record) {
  if (package.format_version == kFormatVersion1) return record.original_len >= kOverlapFrom;
  return std::any_of(record.chunks.begin(), record.chunks.end(),
                     [](const ChunkRecord& c) { return c.original_len >= kOverlapFrom; });
}

// Two workers: each holds its own buffers, and verifying's memory is to stay flat.
std::size_t verify_workers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 2); }

// Verifies records as the manifest hands them over, in batches on a few
// workers, so checking the data overlaps reading a long manifest. The first
// failure in manifest order is kept, as verify_all_resources finds it; a
// batch after a known failure is not started. At most a few batches wait,
// so memory stays flat however many records come.
class StreamingVerifier {
 public:
  explicit StreamingVerifier(const OpenPackage& context) {
    context_.package_path = context.package_path;
    context_.format_version = context.format_version;
    context_.package_id = context.package_id;
    context_.data_offset = context.data_offset;
    context_.content_key = context.content_key;
    workers_ = verify_workers();
    for (std::size_t w = 0; w < workers_; ++w) threads_.emplace_back([this] { work(); });
  }
  ~StreamingVerifier() { stop(); }
  StreamingVerifier(const StreamingVerifier&) = delete;
  StreamingVerifier& operator=(const StreamingVerifier&) = delete;

  void add(const FileRecord& record) {
    // Records out of path order are sorted by the table, and verifying
    // then follows that order: the caller verifies the table instead.
    if (count_ != 0 && !(last_path_ < record.path)) in_order_ = false;
    last_path_ = record.path;
    if (!in_order_) return;
    if (batch_.records.empty()) batch_.first = count_;
    batch_.records.push_back(record);
    ++count_;
    if (batch_.records.size() == kBatch) hand_over();
  }

  // The records so far will come again: the table is verified instead.
  void forget() { in_order_ = false; }

  // Waits for every record handed over; the count, or the first failure.
  // Empty when the records came out of order.
  std::optional<PackageResult<std::uint64_t>> finish() {
    if (!batch_.records.empty()) hand_over();
    stop();
    if (!in_order_) return std::nullopt;
    if (failure_) return std::unexpected(*failure_);
    return count_;
  }

 private:
  static constexpr std::size_t kBatch = 32;
  static constexpr std::size_t kWaiting = 4;  // batches waiting at most
  struct Batch {
    std::size_t first = 0;
    std::vector<FileRecord> records;
  };

  void hand_over() {
    std::unique_lock lock(mutex_);
    // A batch after a known failure is dropped without waiting (the workers
    // may all have stopped).
    room_.wait(lock, [&] { return queue_.size() < kWaiting || batch_.first > failed_at_; });
    if (batch_.first <= failed_at_) queue_.push_back(std::move(batch_));
    batch_ = Batch{};
    lock.unlock();
    ready_.notify_one();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  void fail(std::size_t i, PackageError error) {
    {
      std::lock_guard lock(mutex_);
      if (i < failed_at_) {
        failed_at_ = i;
        failure_ = std::move(error);
      }
    }
    room_.notify_all();
  }

  void work() {
    auto file = open_package_file(context_);
    if (!file) {
      fail(0, file.error());
      return;
    }
    VerifyWorker worker(std::move(*file));
    while (true) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
        if (batch.first > failed_at_) batch.records.clear();
      }
      room_.notify_one();
      for (std::size_t k = 0; k < batch.records.size(); ++k) {
        const FileRecord& record = batch.records[k];
        std::unique_lock<std::mutex> hold;
        if (workers_ > 1 && holds_much(context_, record)) hold = std::unique_lock(large_);
        if (auto r = worker.verify(context_, record); !r) {
          fail(batch.first + k, r.error());
          break;
        }
      }
    }
  }

  OpenPackage context_;  // everything but the records
  std::size_t workers_ = 1;
  std::vector<std::thread> threads_;
  std::mutex mutex_;  // guards the queue, closed_ and the failure
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  std::size_t failed_at_ = static_cast<std::size_t>(-1);
  std::optional<PackageError> failure_;
  std::mutex large_;  // one record that holds much at a time
  // The reading thread's own.
  Batch batch_;
  std::size_t count_ = 0;
  std::string last_path_;
  bool in_order_ = true;
};

}  // namespace

PackageResult<std::uint64_t> verify_all_resources(const OpenPackage& package) {
  // Each record is checked as stored (not through a path lookup) and
  // streamed, so memory stays flat whatever the package declares. Records
  // are handed out in order, a batch at a time, to a few workers; the
  // failure reported is the first in the index's order, as checking one
  // record after the other would find it: every record before it is
  // verified, and no batch after it starts once it is known.
  const std::size_t n = package.files.size();
  constexpr std::size_t kBatch = 32;
  const std::size_t batches = (n + kBatch - 1) / kBatch;
  const std::size_t workers = std::min(verify_workers(), std::max<std::size_t>(batches, 1));

  std::mutex mutex;  // guards next_batch and the failure
  std::size_t next_batch = 0;
  std::size_t failed_at = n;
  std::optional<PackageError> failure;
  std::mutex large;  // one record that holds much at a time
  auto fail = [&](std::size_t i, PackageError error) {
    std::lock_guard lock(mutex);
    if (i < failed_at) {
      failed_at = i;
      failure = std::move(error);
    }
  };
  auto work = [&] {
    auto file = open_package_file(package);
    if (!file) {
      fail(0, file.error());
      return;
    }
    VerifyWorker worker(std::move(*file));
    while (true) {
      std::size_t first = 0;
      {
        std::lock_guard lock(mutex);
        if (next_batch == batches || next_batch * kBatch > failed_at) return;
        first = next_batch++ * kBatch;
      }
      for (std::size_t i = first; i < std::min(n, first + kBatch); ++i) {
        const FileRecord& record = *(package.files.begin() + static_cast<std::ptrdiff_t>(i));
        std::unique_lock<std::mutex> hold;
        if (workers > 1 && holds_much(package, record)) hold = std::unique_lock(large);
        if (auto r = worker.verify(package, record); !r) {
          fail(i, r.error());
          break;
        }
      }
    }
  };
  if (n == 0) {
    auto file = open_package_file(package);
    if (!file) return std::unexpected(file.error());
    return 0;
  }
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (failure) return std::unexpected(*failure);
  return n;
}

OpenedAndVerified open_and_verify(const std::filesystem::path& path) {
  std::optional<StreamingVerifier> verifier;
  detail::OpenObserver observer;
  observer.ready = [&](const OpenPackage& context) { verifier.emplace(context); };
  observer.record = [&](const FileRecord& record) { verifier->add(record); };
  observer.forget = [&] { verifier->forget(); };
  OpenedAndVerified out{detail::open_package_observed(path, observer), std::uint64_t{0}};
  if (!out.opened) return out;  // whatever the workers found counts for nothing
  auto streamed = verifier->finish();
  out.verified = streamed ? std::move(*streamed) : verify_all_resources(*out.opened);
  return out;
}

}  // namespace zeft
