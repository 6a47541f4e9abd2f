#include "zeft/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "codec.hpp"
#include "file_io.hpp"
#include "raw_buffer.hpp"
#include "zeft/crypto.hpp"
#include "zeft/resource_path.hpp"
#include "zeft/secure.hpp"

namespace zeft {
namespace {

using detail::RawBuffer;

void wipe_key(ContentKey& key) {
  // Byte by byte through a volatile pointer so the stores cannot be elided.
  volatile std::uint8_t* p = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) p[i] = 0;
}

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

// Runs a job on a thread kept between reads: a read's helper stages (reading
// ahead, hashing behind) would otherwise start a thread for every piece,
// which costs about as much as the work on a small piece. A few idle threads
// are kept; more are started when all are busy and end when not needed.
class Helper {
 public:
  explicit Helper(std::function<void()> job) : done_(std::make_shared<Done>()) {
    Idle& idle = Idle::get();
    Worker* worker = nullptr;
    {
      std::lock_guard lock(idle.mutex);
      if (!idle.workers.empty()) {
        worker = idle.workers.back();
        idle.workers.pop_back();
      }
    }
    if (worker == nullptr) {
      worker = new Worker;
      std::thread([worker] { worker->loop(); }).detach();
    }
    std::lock_guard lock(worker->mutex);
    worker->job = std::move(job);
    worker->done = done_;
    worker->wake.notify_one();
  }
  ~Helper() {
    if (done_) wait();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // For a job that holds everything it touches: the helper is not waited
  // for (wait() may no longer be called).
  void detach() { done_.reset(); }

  // Returns once the job has run.
  void wait() {
    std::unique_lock lock(done_->mutex);
    done_->changed.wait(lock, [&] { return done_->finished; });
  }

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    std::shared_ptr<Done> done;

    void loop() {
      while (true) {
        std::function<void()> run;
        std::shared_ptr<Done> finished;
        {
          std::unique_lock lock(mutex);
          wake.wait(lock, [&] { return job != nullptr; });
          run = std::move(job);
          job = nullptr;
          finished = std::move(done);
        }
        run();
        run = nullptr;
        {
          std::lock_guard lock(finished->mutex);
          finished->finished = true;
          finished->changed.notify_all();
        }
        Idle& idle = Idle::get();
        std::lock_guard lock(idle.mutex);
        if (idle.workers.size() >= kKept) break;
        idle.workers.push_back(this);
      }
      delete this;
    }
  };
  // Never destroyed: kept threads wait in it until the process ends.
  struct Idle {
    std::mutex mutex;
    std::vector<Worker*> workers;
    static Idle& get() {
      static Idle* idle = new Idle;
      return *idle;
    }
  };
  static constexpr std::size_t kKept = 4;
  std::shared_ptr<Done> done_;
};

// Runs integrity checks one at a time on a second thread, at most one
// behind the caller, who decodes the next chunk meanwhile. Every check
// failure is Integrity; the first one in submission order is what counts.
class CheckLane {
 public:
  CheckLane() : helper_([this] { run(); }) {}
  ~CheckLane() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    helper_.wait();
  }
  CheckLane(const CheckLane&) = delete;
  CheckLane& operator=(const CheckLane&) = delete;

  // Waits until the previous check has finished, then hands this one over;
  // false once any check has failed (nothing more runs then).
  bool submit(std::function<bool()> check) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_ && !running_; });
    if (!ok_) return false;
    pending_ = std::move(check);
    changed_.notify_all();
    return true;
  }
  // Waits for every check; true when all passed.
  bool finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_ && !running_; });
    return ok_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return stop_ || pending_; });
      if (!pending_) return;
      std::function<bool()> check = std::move(pending_);
      pending_ = nullptr;
      running_ = true;
      lock.unlock();
      const bool passed = check();
      lock.lock();
      running_ = false;
      if (!passed) ok_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool()> pending_;
  bool running_ = false;
  bool ok_ = true;
  bool stop_ = false;
  Helper helper_;  // last: starts once everything above is ready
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

// A piece's stored bytes must lie inside the file (a short read, Io) and
// its sizes within the format's limits, before anything is allocated.
PackageResult<void> check_piece(const OpenPackage& package, const PackageFile& file, std::uint64_t offset,
                                std::uint64_t encrypted_len, std::uint64_t original_len, std::uint64_t max_plain) {
  std::uint64_t at = 0;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(package.data_offset, offset, &at) || __builtin_add_overflow(at, encrypted_len, &end) ||
      end > file.size()) {
    return std::unexpected(PackageError::io("failed to fill whole buffer"));
  }
  if (original_len > max_plain || encrypted_len > max_stored_len(max_plain)) {
    return std::unexpected(PackageError::invalid("resource chunk is too large"));
  }
  return {};
}

// Makes room for `more` bytes after the content. Growing copies the content,
// so the old buffer is wiped; the content never grows past what was read.
PackageResult<void> make_room(std::vector<std::uint8_t>& content, std::uint64_t more, std::uint64_t limit) {
  const std::uint64_t need = content.size() + more;
  if (need <= content.capacity()) return {};
  try {
    std::vector<std::uint8_t> bigger;
    bigger.reserve(static_cast<std::size_t>(std::min(limit, std::max(need, 2 * std::uint64_t{content.capacity()}))));
    bigger.assign(content.begin(), content.end());
    secure_release(content);
    content = std::move(bigger);
  } catch (const std::exception&) {
    return std::unexpected(PackageError::io("cannot allocate " + std::to_string(need) + " bytes"));
  }
  return {};
}

// Reads, decrypts and decompresses one piece into `dest`, which is exactly
// the piece's declared plain length and need not be zero-filled. The hash is
// left to the caller. On failure `dest` holds nothing of the content.
PackageResult<void> decode_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::span<std::uint8_t> dest) {
  if (auto r = check_piece(package, file, piece.offset, piece.encrypted_len, piece.original_len, piece.max_plain); !r) {
    return r;
  }
  // check_piece keeps the region inside the file and its length bounded.
  const std::span<std::uint8_t> sealed = scratch.sealed.take(static_cast<std::size_t>(piece.encrypted_len));
  if (auto r = file.read_at(package.data_offset + piece.offset, sealed); !r) return r;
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

// decode_piece, then the piece's own hash.
PackageResult<void> decode_checked(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                   Scratch& scratch, std::span<std::uint8_t> dest) {
  if (auto r = decode_piece(package, file, piece, scratch, dest); !r) return r;
  if (crypto::sha256(dest) != piece.hash) {
    secure_zero(dest);
    return std::unexpected(PackageError::integrity());
  }
  return {};
}

// Reads and opens (decrypts in place) a sealed payload a step at a time, as
// the decoder asks for input, so decoding (and the hashing behind it) starts
// after the first small step instead of after the whole read and decryption.
// It runs on the decoding thread: a hand-over to another thread here would
// put a wake-up between every step and the decoder, which on a busy machine
// costs more than the reading and opening. Nothing opened here is trusted
// before finish() has accepted the tag.
class OpenInSteps {
 public:
  static constexpr std::size_t kFirstStep = 16 * 1024;
  static constexpr std::size_t kMaxStep = 128 * 1024;

  OpenInSteps(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece, std::uint64_t at,
              std::span<std::uint8_t> sealed)
      : opener_(package.content_key, piece.nonce, piece.aad),
        file_(file),
        at_(at),
        sealed_(sealed),
        body_(sealed.size() - kTagLen),
        step_(std::min(kFirstStep, body_)) {}
  OpenInSteps(const OpenInSteps&) = delete;
  OpenInSteps& operator=(const OpenInSteps&) = delete;

  // Opens the next step (steps grow from small to kMaxStep); answers how many
  // bytes are open, the same as before once everything is open or a step failed.
  std::size_t open_more() {
    if (stopped_ || opened_ == body_) return opened_;
    const std::size_t n = std::min(step_, body_ - opened_);
    step_ = std::min(2 * step_, kMaxStep);
    // The last step reads the tag with the last of the body.
    const std::size_t read_n = opened_ + n == body_ ? n + kTagLen : n;
    const std::span<std::uint8_t> in = sealed_.subspan(opened_, n);
    if (auto r = file_.read_at(at_ + opened_, sealed_.subspan(opened_, read_n)); !r) {
      read_error_ = r.error();
      stopped_ = true;
    } else if (!opener_.update(in, in)) {
      stopped_ = true;
    } else {
      opened_ += n;
    }
    return opened_;
  }

  // Opens the rest (the decoder may have stopped early); the read's failure,
  // else authentication unless every byte opened and the tag matched.
  PackageResult<void> finish() {
    while (!stopped_ && opened_ < body_) open_more();
    if (read_error_) return std::unexpected(*read_error_);
    if (stopped_) return std::unexpected(PackageError::authentication());
    if (body_ == 0) {
      if (auto r = file_.read_at(at_, sealed_); !r) return r;
    }
    if (!opener_.finish(sealed_.subspan(body_).first<kTagLen>())) {
      return std::unexpected(PackageError::authentication());
    }
    return {};
  }

  std::size_t opened() const { return opened_; }

 private:
  crypto::AesGcmOpener opener_;
  const PackageFile& file_;
  const std::uint64_t at_;
  const std::span<std::uint8_t> sealed_;
  const std::size_t body_;
  std::size_t step_;
  std::size_t opened_ = 0;
  bool stopped_ = false;
  std::optional<PackageError> read_error_;
};

constexpr std::size_t kOverlapStep = 512 * 1024;
constexpr std::size_t kOverlapFrom = 2 * kOverlapStep;
// Steps small enough that hashing starts while decoding goes on. (Below
// kOverlapFrom the hand-overs cost more than they save on a busy machine.)
std::size_t overlap_step(std::size_t len) { return std::clamp<std::size_t>(len / 4, 16 * 1024, kOverlapStep); }

// Hashes a buffer on a helper thread as far as it has been filled, never
// holding up the thread that fills it (the buffer is the final content, so
// there is nothing to reuse and no reason to wait). At finish() the filling
// thread takes the hashing over from the helper, after at most the piece
// the helper is on, instead of sleeping until the helper is done: on a busy
// machine being woken again costs more than the hashing left.
class HashBehind {
 public:
  HashBehind(std::span<const std::uint8_t> content, std::shared_ptr<crypto::Sha256> whole)
      : state_(std::make_shared<State>(content, std::move(whole))), helper_([state = state_] { state->run(); }) {
    // The helper holds the state itself and, once finish() has taken over,
    // touches nothing else: nobody needs to wait for it to end.
    helper_.detach();
  }
  ~HashBehind() {
    if (!finished_) (void)finish();
  }
  HashBehind(const HashBehind&) = delete;
  HashBehind& operator=(const HashBehind&) = delete;

  // The first `filled` bytes are final.
  void advance(std::size_t filled) {
    std::lock_guard lock(state_->mutex);
    state_->filled = filled;
    state_->changed.notify_one();
  }
  // Hashes what is filled and answers the digest of it.
  Sha256Digest finish() {
    finished_ = true;
    return state_->finish();
  }

 private:
  struct State {
    State(std::span<const std::uint8_t> c, std::shared_ptr<crypto::Sha256> w) : content(c), whole(std::move(w)) {}

    // Hashes on from `hashed` up to `upto`, a piece at a time, while this
    // thread holds the hashing (`busy`); false once the helper is to stop.
    void hash_upto(std::size_t upto, bool helper) {
      constexpr std::size_t kPiece = 64 * 1024;
      while (hashed.load(std::memory_order_relaxed) < upto) {
        if (helper && closed_flag.load(std::memory_order_acquire)) return;
        if (busy.exchange(true, std::memory_order_acquire)) return;  // only the filling thread waits for it
        const std::size_t at = hashed.load(std::memory_order_relaxed);
        const auto part = content.subspan(at, std::min(kPiece, upto - at));
        hash.update(part);
        if (whole) whole->update(part);
        hashed.store(at + part.size(), std::memory_order_relaxed);
        busy.store(false, std::memory_order_release);
      }
    }
    void run() {
      while (true) {
        std::size_t upto = 0;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return closed || filled > hashed.load(std::memory_order_relaxed); });
          if (closed) return;
          upto = filled;
        }
        hash_upto(upto, true);
      }
    }
    Sha256Digest finish() {
      std::size_t upto = 0;
      {
        std::lock_guard lock(mutex);
        closed = true;
        upto = filled;
      }
      closed_flag.store(true, std::memory_order_release);
      changed.notify_one();
      // Waits out the helper's piece; the helper never takes another.
      while (busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
      busy.store(false, std::memory_order_release);
      hash_upto(upto, false);
      busy.store(true, std::memory_order_relaxed);
      return hash.finish();
    }

    const std::span<const std::uint8_t> content;
    const std::shared_ptr<crypto::Sha256> whole;
    crypto::Sha256 hash;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0;  // under mutex
    bool closed = false;     // under mutex
    std::atomic<bool> closed_flag{false};
    std::atomic<bool> busy{false};       // held while a thread hashes a piece
    std::atomic<std::size_t> hashed{0};  // written only by the holder of busy
  };

  std::shared_ptr<State> state_;
  bool finished_ = false;
  Helper helper_;
};

// The compressed case of decode_overlapped: the payload is read and opened
// a step at a time as the decoder asks for it, decoded here, and hashed on
// a helper thread as far as it is decoded. The helper is called once the
// first decoded bytes exist, so it finds work at once (one wake-up before
// hashing starts). The decoder reads bytes whose tag is not checked yet; its
// verdict counts only once the tag has been accepted.
PackageResult<void> decode_compressed_overlapped(const OpenPackage& package, const PackageFile& file,
                                                 const SealedPiece& piece, Scratch& scratch, std::uint64_t at,
                                                 std::span<std::uint8_t> sealed, std::span<std::uint8_t> dest,
                                                 const std::shared_ptr<crypto::Sha256>& whole) {
  const std::size_t body = sealed.size() - kTagLen;
  const std::span<std::uint8_t> plain = sealed.first(body);
  std::optional<HashBehind> hash;
  auto feed = [&](std::span<const std::uint8_t> part) {
    if (!hash) hash.emplace(dest, whole);
    hash->advance(static_cast<std::size_t>(part.data() + part.size() - dest.data()));
  };
  OpenInSteps opening(package, file, piece, at, sealed);
  auto got =
      scratch.decoder.decode_stepped(plain, dest, overlap_step(dest.size()), feed, [&] { return opening.open_more(); });
  PackageResult<void> r = opening.finish();
  if (!r) {
    // the read's or the tag's failure comes first
  } else if (!got) {
    r = std::unexpected(got.error());
  } else if (*got != dest.size()) {
    r = std::unexpected(PackageError::integrity());
  }
  secure_zero(plain.first(opening.opened()));
  if (!hash) hash.emplace(dest, whole);  // nothing decoded: the digest of nothing
  if (hash->finish() != piece.hash && r) r = std::unexpected(PackageError::integrity());
  if (!r) secure_zero(dest);
  return r;
}

// decode_checked for large pieces: the content is decrypted or decoded in
// steps and each step is hashed on a second thread while the next is made.
// Hashing bytes before their tag is accepted is harmless; nothing leaves
// before both the tag and the hash have been checked.
PackageResult<void> decode_overlapped(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                      Scratch& scratch, std::span<std::uint8_t> dest,
                                      const std::shared_ptr<crypto::Sha256>& whole = nullptr) {
  const std::size_t step = overlap_step(dest.size());
  if (dest.size() < kOverlapFrom && !whole) return decode_checked(package, file, piece, scratch, dest);
  if (auto r = check_piece(package, file, piece.offset, piece.encrypted_len, piece.original_len, piece.max_plain); !r) {
    return r;
  }
  const std::span<std::uint8_t> sealed = scratch.sealed.take(static_cast<std::size_t>(piece.encrypted_len));
  if (sealed.size() < kTagLen) return std::unexpected(PackageError::authentication());
  const std::size_t body = sealed.size() - kTagLen;
  const std::uint64_t at = package.data_offset + piece.offset;
  if (piece.compressed) return decode_compressed_overlapped(package, file, piece, scratch, at, sealed, dest, whole);
  if (auto r = file.read_at(at, sealed); !r) return r;

  if (body != dest.size()) {
    // Stored, but not at its declared length: the tag still comes first.
    const std::span<std::uint8_t> plain = sealed.first(body);
    const bool opened = crypto::aes_gcm_open_into(package.content_key, piece.nonce, piece.aad, sealed, plain);
    secure_zero(plain);
    return std::unexpected(opened ? PackageError::integrity() : PackageError::authentication());
  }
  // Stored at its length: decrypted in steps straight into place, hashed as
  // far as it is decrypted.
  PackageResult<void> r;
  HashBehind hash(dest, whole);
  crypto::AesGcmOpener opener(package.content_key, piece.nonce, piece.aad);
  for (std::size_t done = 0; done < body && r;) {
    const std::size_t n = std::min(step, body - done);
    if (!opener.update(sealed.subspan(done, n), dest.subspan(done, n))) {
      r = std::unexpected(PackageError::authentication());
    } else {
      hash.advance(done + n);
    }
    done += n;
  }
  if (r && !opener.finish(sealed.subspan(body).first<kTagLen>())) r = std::unexpected(PackageError::authentication());
  if (hash.finish() != piece.hash && r) r = std::unexpected(PackageError::integrity());
  if (!r) secure_zero(dest);
  return r;
}

// Appends a decoded piece to `out`; on failure `out` is back at its old size.
PackageResult<void> append_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::vector<std::uint8_t>& out, bool check_hash) {
  const std::size_t old = out.size();
  out.resize(old + static_cast<std::size_t>(piece.original_len));
  const std::span<std::uint8_t> dest = std::span(out).subspan(old);
  auto r = check_hash ? decode_overlapped(package, file, piece, scratch, dest)
                      : decode_piece(package, file, piece, scratch, dest);
  if (!r) out.resize(old);
  return r;
}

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

// Every chunk of a format-2 record inside the file and within the limits,
// and the declared length what the chunks add up to.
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
  if (declared != record.original_len) return std::unexpected(PackageError::integrity());
  return {};
}

// Queues the integrity checks of chunk i of a format-2 record whose plain
// content lies in `plain` (untouched until the lane has moved on): the
// chunk's hash, and the whole file's (fed one chunk behind on the lane; for a
// single chunk the whole file is that chunk, so its hash is compared instead).
// With `whole_lane`, the whole file's hash runs there, beside the chunks'.
bool queue_checks(CheckLane& lane, const FileRecord& record, std::size_t i, std::span<const std::uint8_t> plain,
                  const std::shared_ptr<crypto::Sha256>& whole, CheckLane* whole_lane = nullptr) {
  const std::size_t n = record.chunks.size();
  if (whole_lane != nullptr && n > 1) {
    const bool queued = whole_lane->submit([&record, i, n, plain, whole] {
      whole->update(plain);
      return i + 1 < n || whole->finish() == record.hash;
    });
    return queued && lane.submit([&record, i, plain] { return crypto::sha256(plain) == record.chunks[i].hash; });
  }
  return lane.submit([&record, i, n, plain, whole] {
    const ChunkRecord& chunk = record.chunks[i];
    if (crypto::sha256(plain) != chunk.hash) return false;
    if (n == 1) return chunk.hash == record.hash;
    whole->update(plain);
    return i + 1 < n || whole->finish() == record.hash;
  });
}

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

// ------------------------------------------------------------ file table

namespace {

bool path_less(const FileRecord& record, std::string_view path) { return record.path < path; }

}  // namespace

const FileRecord* FileTable::find(std::string_view path) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), path, path_less);
  return it != records_.end() && it->path == path ? &*it : nullptr;
}

const FileRecord& FileTable::at(std::string_view path) const {
  const FileRecord* record = find(path);
  if (record == nullptr) throw std::out_of_range("no such resource: " + std::string(path));
  return *record;
}

// Fills a table in manifest order. Books are packed in path order, so a record
// usually only has to follow the last one; records out of order switch on an
// index by path for the remaining checks, and the table is sorted at the end.
class FileTableBuilder {
 public:
  explicit FileTableBuilder(FileTable& table) : records_(table.records_) {}

  bool contains(std::string_view path) const {
    if (index_) return index_->contains(path);
    return std::binary_search(records_.begin(), records_.end(), path, Less{});
  }

  // False (and the record is dropped) when its path is already there.
  bool add(FileRecord&& record) {
    if (!index_) {
      if (records_.empty() || records_.back().path < record.path) {
        records_.push_back(std::move(record));
        return true;
      }
      if (records_.back().path == record.path) return false;
      index_.emplace(ByIndex{&records_});
      for (std::size_t i = 0; i < records_.size(); ++i) index_->insert(index_->end(), i);
    }
    if (index_->contains(std::string_view(record.path))) return false;
    records_.push_back(std::move(record));
    index_->insert(records_.size() - 1);
    return true;
  }

  void finish() {
    if (!index_) return;
    index_.reset();
    std::sort(records_.begin(), records_.end(),
              [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; });
  }

 private:
  struct Less {
    bool operator()(const FileRecord& r, std::string_view p) const { return r.path < p; }
    bool operator()(std::string_view p, const FileRecord& r) const { return p < r.path; }
  };
  struct ByIndex {
    using is_transparent = void;
    const std::vector<FileRecord>* records;
    std::string_view at(std::size_t i) const { return (*records)[i].path; }
    bool operator()(std::size_t a, std::size_t b) const { return at(a) < at(b); }
    bool operator()(std::size_t a, std::string_view b) const { return at(a) < b; }
    bool operator()(std::string_view a, std::size_t b) const { return a < at(b); }
  };

  std::vector<FileRecord>& records_;
  std::optional<std::set<std::size_t, ByIndex>> index_;
};

OpenPackage::OpenPackage(OpenPackage&& other) noexcept
    : package_path(std::move(other.package_path)),
      format_version(other.format_version),
      package_id(other.package_id),
      data_offset(other.data_offset),
      metadata(std::move(other.metadata)),
      entry_path(std::move(other.entry_path)),
      files(std::move(other.files)),
      content_key(other.content_key) {
  wipe_key(other.content_key);
}

OpenPackage& OpenPackage::operator=(OpenPackage&& other) noexcept {
  if (this != &other) {
    release_package(*this);
    package_path = std::move(other.package_path);
    format_version = other.format_version;
    package_id = other.package_id;
    data_offset = other.data_offset;
    metadata = std::move(other.metadata);
    entry_path = std::move(other.entry_path);
    files = std::move(other.files);
    content_key = other.content_key;
    wipe_key(other.content_key);
  }
  return *this;
}

OpenPackage::~OpenPackage() { release_package(*this); }

void release_package(OpenPackage& package) {
  wipe_key(package.content_key);
  package.files.clear();
}

// ------------------------------------------------------------ package file

PackageFile::PackageFile(PackageFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

PackageResult<void> PackageFile::read_at(std::uint64_t offset, std::span<std::uint8_t> dest) const {
  return detail::pread_exact(fd_, offset, dest);
}

PackageResult<PackageFile> open_package_file(const std::filesystem::path& path) {
  // Every read opens its own handle, so this runs once per read: one
  // status call serves both the directory check and the length.
  std::uint64_t size = 0;
  auto file = detail::File::open_read(path, size);
  if (!file) return std::unexpected(file.error());
  return PackageFile(file->release(), size);
}

// ------------------------------------------------------------------ opening

namespace {

// Decrypts, hashes and parses the manifest region in pieces, so neither the
// text nor a tree of it is ever held whole. Records reach `on_file` before
// the tag has been checked, so the sink must only keep them where a failure
// discards them; the answer is a failure unless the tag and the hash hold.
PackageResult<Manifest> read_sealed_manifest(const PackageFile& file, const PackageFooter& footer,
                                             const ContentKey& key, const FileRecordSink& on_file) {
  if (footer.manifest_len < kNonceLen + kTagLen) return std::unexpected(PackageError::authentication());
  Nonce nonce{};
  if (auto r = file.read_at(footer.manifest_offset, nonce); !r) return std::unexpected(r.error());
  const std::uint64_t body_at = footer.manifest_offset + kNonceLen;
  const std::uint64_t body = footer.manifest_len - kNonceLen - kTagLen;

  constexpr std::size_t kPiece = 64 * 1024;
  crypto::AesGcmOpener opener(key, nonce, manifest_aad());
  crypto::Sha256 hash;
  std::vector<std::uint8_t> sealed(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body)));
  std::vector<std::uint8_t> plain(sealed.size());
  std::uint64_t done = 0;
  std::optional<PackageError> read_error;
  auto next = [&]() -> PackageResult<std::span<const std::uint8_t>> {
    if (done == body) return std::span<const std::uint8_t>{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body - done));
    const std::span<std::uint8_t> in(sealed.data(), n);
    const std::span<std::uint8_t> out(plain.data(), n);
    if (auto r = file.read_at(body_at + done, in); !r) {
      read_error = r.error();
      return std::unexpected(r.error());
    }
    if (!opener.update(in, out)) {
      read_error = PackageError::authentication();
      return std::unexpected(*read_error);
    }
    hash.update(out);
    done += n;
    return std::span<const std::uint8_t>(out);
  };
  auto parsed = parse_manifest(ManifestSource{body, next}, on_file);
  // A parse that stopped early still has the rest checked: the tag and the
  // hash come before anything the text says.
  while (!read_error) {
    auto piece = next();
    if (!piece || piece->empty()) break;
  }
  secure_release(plain);
  if (read_error) return std::unexpected(*read_error);
  std::array<std::uint8_t, kTagLen> tag{};
  if (auto r = file.read_at(body_at + body, tag); !r) return std::unexpected(r.error());
  if (!opener.finish(tag)) return std::unexpected(PackageError::authentication());
  if (hash.finish() != footer.manifest_hash) return std::unexpected(PackageError::integrity());
  return parsed;
}

}  // namespace

PackageResult<OpenPackage> open_package(const std::filesystem::path& path) {
  auto footer = find_footer(path);
  if (!footer) return std::unexpected(footer.error());
  auto file = open_package_file(path);
  if (!file) return std::unexpected(file.error());
  if (auto r = check_footer_regions(*footer, file->size()); !r) return std::unexpected(r.error());

  OpenPackage package;
  auto key = unwrap_content_key(footer->package_id, footer->key_nonce, footer->wrapped_key);
  if (!key) return std::unexpected(key.error());
  package.content_key = *key;
  wipe_key(*key);

  // The region checks above bound manifest_len by the file length; the
  // limit keeps a hostile one from costing more than a real book needs.
  if (footer->manifest_len > kMaxManifestLen) return std::unexpected(PackageError::invalid("manifest is too large"));
  if (footer->manifest_len <= 11) return std::unexpected(PackageError::invalid("manifest is too short"));

  // Records go straight into the table as they are read. Lookups turn '\\'
  // into '/', so two records that differ only there would answer for each
  // other (one could never be read or verified): the few paths holding a
  // backslash are kept as looked up to catch that. The first bad record is
  // reported once the manifest has been checked whole, as reading it first
  // and then its records would.
  FileTableBuilder table(package.files);
  std::set<std::string> backslashed;
  std::optional<PackageError> bad_record;
  auto take = [&](FileRecord&& record) -> PackageResult<void> {
    if (bad_record) return {};
    if (auto valid = validate_resource_path(record.path); !valid) {
      bad_record = valid.error();
      return {};
    }
    bool collides = false;
    if (record.path.find('\\') == std::string::npos) {
      collides = backslashed.contains(record.path);
    } else {
      std::string as_looked_up = record.path;
      std::replace(as_looked_up.begin(), as_looked_up.end(), '\\', '/');
      collides = table.contains(as_looked_up) || !backslashed.insert(std::move(as_looked_up)).second;
    }
    if (collides || !table.add(std::move(record))) bad_record = PackageError::invalid("duplicate resource path");
    return {};
  };
  auto manifest = read_sealed_manifest(*file, *footer, package.content_key, take);
  if (!manifest) return std::unexpected(manifest.error());

  if (manifest->format_version != footer->version ||
      (manifest->format_version != kFormatVersion1 && manifest->format_version != kFormatVersion2) ||
      manifest->package_id != footer->package_id) {
    return std::unexpected(PackageError::invalid("manifest does not match footer"));
  }
  if (bad_record) return std::unexpected(*bad_record);
  table.finish();
  if (!package.files.contains(manifest->entry_path)) return std::unexpected(PackageError::missing_entry());

  package.package_path = path;
  package.format_version = footer->version;
  package.package_id = footer->package_id;
  package.data_offset = footer->data_offset;
  package.metadata = std::move(manifest->metadata);
  package.entry_path = std::move(manifest->entry_path);
  return package;
}

// ------------------------------------------------------------------ reading

PackageResult<ResourceEntry> find_resource(const OpenPackage& package, std::string_view path) {
  auto normalized = normalize_resource_path(path);
  if (!normalized) return std::unexpected(normalized.error());
  const FileRecord* record = package.files.find(*normalized);
  if (record == nullptr) return std::unexpected(PackageError::invalid("resource not found: " + *normalized));
  return ResourceEntry{std::move(*normalized), record};
}

PackageResult<std::vector<std::uint8_t>> read_chunk(const OpenPackage& package, const PackageFile& file,
                                                    const FileRecord& record, std::size_t chunk_index) {
  if (chunk_index >= record.chunks.size()) return std::unexpected(PackageError::integrity());
  const ChunkRecord& chunk = record.chunks[chunk_index];
  if (auto r = check_piece(package, file, chunk.offset, chunk.encrypted_len, chunk.original_len, kMaxChunkLen); !r) {
    return std::unexpected(r.error());
  }
  ScratchLease scratch;
  std::vector<std::uint8_t> out;
  const auto aad = chunk_aad(package.package_id, record.id, chunk_index);
  if (auto r = append_piece(package, file, chunk_piece(record, chunk_index, aad), *scratch, out, true); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

PackageResult<std::vector<std::uint8_t>> read_file_block(const OpenPackage& package, const PackageFile& file,
                                                         const FileRecord& record) {
  ScratchLease scratch;
  std::vector<std::uint8_t> out;
  if (auto r = append_block(package, file, record, *scratch, out); !r) return std::unexpected(r.error());
  return out;
}

namespace {

// Room made ahead of the content on the record's word alone is bounded, so
// a forged length costs at most this much address space; the content of a
// larger record grows as it is really read.
constexpr std::uint64_t kReserveAhead = 64ull * 1024 * 1024;

PackageResult<std::vector<std::uint8_t>> read_chunked(const OpenPackage& package, const PackageFile& file,
                                                      const FileRecord& record) {
  if (auto r = check_chunk_list(package, file, record); !r) return std::unexpected(r.error());
  std::vector<std::uint8_t> content;
  ScratchLease scratch;
  const std::size_t n = record.chunks.size();
  if (n == 0) {
    if (crypto::sha256({}) != record.hash) return std::unexpected(PackageError::integrity());
    return content;
  }
  if (n == 1) {
    // One chunk is the whole file: its verified hash must be the file's.
    const auto aad = chunk_aad(package.package_id, record.id, 0);
    if (auto r = append_piece(package, file, chunk_piece(record, 0, aad), *scratch, content, true); !r) {
      return std::unexpected(r.error());
    }
    if (record.chunks[0].hash != record.hash) {
      secure_release(content);
      return std::unexpected(PackageError::integrity());
    }
    return content;
  }

  // Several chunks: decode into room reserved once (so earlier chunks never
  // move) while the lane checks the chunk before.
  const bool reserved = record.original_len <= kReserveAhead;
  if (reserved) {
    try {
      content.reserve(static_cast<std::size_t>(record.original_len));
    } catch (const std::exception&) {
      return std::unexpected(PackageError::io("cannot allocate " + std::to_string(record.original_len) + " bytes"));
    }
  }
  // Two lanes: the chunks' hashes and the whole file's run side by side.
  std::optional<CheckLane> lane;
  std::optional<CheckLane> whole_lane;
  if (reserved) {
    lane.emplace();
    whole_lane.emplace();
  }
  const auto whole = std::make_shared<crypto::Sha256>();
  PackageResult<void> r;
  for (std::size_t i = 0; i < n && r; ++i) {
    const std::size_t old = content.size();
    const auto aad = chunk_aad(package.package_id, record.id, i);
    if (!reserved) r = make_room(content, record.chunks[i].original_len, record.original_len);
    if (r) r = append_piece(package, file, chunk_piece(record, i, aad), *scratch, content, !reserved);
    if (!r) break;
    const std::span<const std::uint8_t> plain = std::span(content).subspan(old);
    if (!reserved) {
      whole->update(plain);
    } else if (!queue_checks(*lane, record, i, plain, whole, &*whole_lane)) {
      r = std::unexpected(PackageError::integrity());
    }
  }
  // An earlier chunk's failed check comes before a later chunk's error.
  if (lane) {
    const bool chunks_ok = lane->finish();
    const bool whole_ok = whole_lane->finish();
    if (!chunks_ok || !whole_ok) r = std::unexpected(PackageError::integrity());
  }
  if (r && !reserved && whole->finish() != record.hash) r = std::unexpected(PackageError::integrity());
  if (!r) {
    secure_release(content);
    return std::unexpected(r.error());
  }
  return content;
}

}  // namespace

PackageResult<ResourceData> read_resource(const OpenPackage& package, std::string_view path) {
  auto entry = find_resource(package, path);
  if (!entry) return std::unexpected(entry.error());
  const FileRecord& record = *entry->record;
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());
  auto content = package.format_version == kFormatVersion1 ? read_file_block(package, *file, record)
                                                           : read_chunked(package, *file, record);
  if (!content) return std::unexpected(content.error());
  return ResourceData{record.mime, std::move(*content)};
}

// ---------------------------------------------------------- stepped reads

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
