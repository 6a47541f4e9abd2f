// Large pieces decoded in steps while a helper thread hashes what is
// already decoded.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "piece_reader.hpp"
#include "zeft/secure.hpp"

namespace zeft::detail {
namespace {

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
      secure_zero(in);  // whatever the cipher wrote before it failed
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

    // Hashes from `hashed` up to `upto`; only the holder of `busy` calls it.
    void hash_to(std::size_t upto) {
      const std::size_t at = hashed.load(std::memory_order_relaxed);
      const auto part = content.subspan(at, upto - at);
      hash.update(part);
      if (whole) whole->update(part);
      hashed.store(upto, std::memory_order_relaxed);
    }
    void run() {
      constexpr std::size_t kPiece = 64 * 1024;
      while (true) {
        std::size_t upto = 0;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return closed || filled > hashed.load(std::memory_order_relaxed); });
          if (closed) return;
          upto = filled;
        }
        // A piece at a time, so the filling thread never waits long to take over.
        while (hashed.load(std::memory_order_relaxed) < upto) {
          // Once finish() holds `busy` it never lets go: the helper is done.
          if (busy.exchange(true, std::memory_order_acquire)) return;
          hash_to(std::min(upto, hashed.load(std::memory_order_relaxed) + kPiece));
          busy.store(false, std::memory_order_release);
        }
      }
    }
    Sha256Digest finish() {
      std::size_t upto = 0;
      {
        std::lock_guard lock(mutex);
        closed = true;
        upto = filled;
      }
      changed.notify_one();
      // Waits out the helper's piece and keeps `busy` from then on.
      while (busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
      hash_to(upto);
      return hash.finish();
    }

    const std::span<const std::uint8_t> content;
    const std::shared_ptr<crypto::Sha256> whole;
    crypto::Sha256 hash;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0;              // under mutex
    bool closed = false;                 // under mutex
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

}  // namespace

PackageResult<void> decode_overlapped(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                      Scratch& scratch, std::span<std::uint8_t> dest,
                                      const std::shared_ptr<crypto::Sha256>& whole) {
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

}  // namespace zeft::detail
