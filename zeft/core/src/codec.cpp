#include "codec.hpp"

// For the static compression context (a fixed workspace).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "zeft/secure.hpp"

namespace zeft::detail {

Compressor::Compressor(int level) : level_(level) {
  // The context lives in one workspace sized for the level's largest inputs.
  // A growing context frees and regrows its tables as input sizes alternate
  // (a large file among small ones), and every regrowth faults its pages in
  // afresh; pages of the fixed workspace stay once touched, and no more of it
  // is touched than the inputs need.
  const std::size_t size = ZSTD_estimateCCtxSize(level);
  workspace_.reset(new (std::nothrow) std::uint8_t[size]);
  ctx_ = workspace_ ? ZSTD_initStaticCCtx(workspace_.get(), size) : nullptr;
  if (ctx_ == nullptr) {
    workspace_.reset();
    ctx_ = ZSTD_createCCtx();
  }
}

Compressor::~Compressor() {
  if (!workspace_) ZSTD_freeCCtx(ctx_);  // a static context is only its workspace
}

PackageResult<void> Compressor::compress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a compression context"));
  out.resize(ZSTD_compressBound(in.size()));
  const std::size_t n = ZSTD_compressCCtx(ctx_, out.data(), out.size(), in.data(), in.size(), level_);
  if (ZSTD_isError(n)) return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(n)));
  out.resize(n);
  return {};
}

std::size_t Compressor::bound(std::size_t n) { return ZSTD_compressBound(n); }

PackageResult<std::size_t> Compressor::compress_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a compression context"));
  const std::size_t n = ZSTD_compressCCtx(ctx_, out.data(), out.size(), in.data(), in.size(), level_);
  if (ZSTD_isError(n) && ZSTD_getErrorCode(n) == ZSTD_error_dstSize_tooSmall) return std::size_t{0};
  if (ZSTD_isError(n)) return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(n)));
  return n;
}

Decoder::Decoder() : ctx_(ZSTD_createDCtx()) {}
Decoder::~Decoder() { ZSTD_freeDCtx(ctx_); }

PackageResult<std::size_t> Decoder::decode_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (in.empty()) return std::size_t{0};  // no frames, no content
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a decompression context"));
  // Frames that state a size larger than the room are refused before decoding.
  const unsigned long long stated = ZSTD_getFrameContentSize(in.data(), in.size());
  if (stated != ZSTD_CONTENTSIZE_ERROR && stated != ZSTD_CONTENTSIZE_UNKNOWN && stated > out.size()) {
    return std::unexpected(PackageError::integrity());
  }
  // The output capacity is the declared length, so the decoder cannot write
  // past it: more content fails with "destination too small".
  const std::size_t got = ZSTD_decompressDCtx(ctx_, out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(got)) {
    secure_zero(out);
    if (ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall) return std::unexpected(PackageError::integrity());
    return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(got)));
  }
  return got;
}

PackageResult<std::size_t> Decoder::decode_stepped(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                                   std::size_t step,
                                                   const std::function<void(std::span<const std::uint8_t>)>& produced,
                                                   const std::function<std::size_t()>& ready) {
  if (in.empty()) return std::size_t{0};
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a decompression context"));
  ZSTD_inBuffer input{in.data(), ready ? std::min(in.size(), ready()) : in.size(), 0};
  // More input once the decoder has taken what is ready; false when none came.
  auto more = [&] {
    if (input.pos < input.size || input.size == in.size()) return true;
    input.size = std::min(in.size(), ready());
    return input.pos < input.size;
  };
  const unsigned long long stated = ZSTD_getFrameContentSize(in.data(), input.size);
  if (stated != ZSTD_CONTENTSIZE_ERROR && stated != ZSTD_CONTENTSIZE_UNKNOWN && stated > out.size()) {
    return std::unexpected(PackageError::integrity());
  }
  ZSTD_DCtx_reset(ctx_, ZSTD_reset_session_only);
  std::size_t done = 0;
  std::size_t left = 1;  // what the decoder still expects of the current frame
  auto fail = [&](PackageError e) -> PackageResult<std::size_t> {
    secure_zero(out.data(), done);
    return std::unexpected(std::move(e));
  };
  // Where the decoder can write straight into `out` (no copy through a
  // window buffer of its own, which it then never allocates), the steps
  // follow the input as it becomes ready; `out` must then be the same
  // buffer on every call, so content past its end fails as too large.
  if (ready && !ZSTD_isError(ZSTD_DCtx_setParameter(ctx_, ZSTD_d_stableOutBuffer, 1))) {
    while (true) {
      if (!more()) return fail(PackageError::authentication());
      ZSTD_outBuffer output{out.data(), out.size(), done};
      const std::size_t before = input.pos;
      left = ZSTD_decompressStream(ctx_, &output, &input);
      if (ZSTD_isError(left)) {
        if (ZSTD_getErrorCode(left) == ZSTD_error_dstSize_tooSmall) return fail(PackageError::integrity());
        return fail(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(left)));
      }
      if (output.pos > done) produced(out.subspan(done, output.pos - done));
      const bool progressed = output.pos > done || input.pos > before;
      done = output.pos;
      if (input.pos == in.size() || !progressed) break;
    }
    if (left != 0) return fail(PackageError::io("zstd: incomplete frame"));
    return done;
  }
  while (done < out.size()) {
    if (!more()) return fail(PackageError::authentication());
    const std::size_t limit = std::min(out.size(), done + step);
    ZSTD_outBuffer output{out.data(), limit, done};
    left = ZSTD_decompressStream(ctx_, &output, &input);
    if (ZSTD_isError(left)) return fail(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(left)));
    if (output.pos > done) produced(out.subspan(done, output.pos - done));
    const bool room_left = output.pos < limit;
    done = output.pos;
    // All input taken and either room left over or the last frame complete
    // (asking again would only start waiting for another frame).
    if (input.pos == in.size() && (room_left || left == 0)) break;
  }
  // The room is full: any further content makes the payload too long.
  while (done == out.size() && (input.pos < in.size() || left != 0)) {
    if (!more()) return fail(PackageError::authentication());
    std::uint8_t probe = 0;
    ZSTD_outBuffer output{&probe, 1, 0};
    const std::size_t before = input.pos;
    left = ZSTD_decompressStream(ctx_, &output, &input);
    if (ZSTD_isError(left)) return fail(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(left)));
    if (output.pos != 0) {
      secure_zero(&probe, 1);
      return fail(PackageError::integrity());
    }
    if (input.pos == before) break;  // nothing more to take: the frame ends early
  }
  if (left != 0) return fail(PackageError::io("zstd: incomplete frame"));
  return done;
}

namespace {

struct DCtx {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  ~DCtx() { ZSTD_freeDCtx(ctx); }
};

constexpr std::size_t kInitialOutput = 4 * 1024 * 1024 + 1;
constexpr unsigned long long kDirectLimit = 4 * 1024 * 1024;

}  // namespace

PackageResult<std::vector<std::uint8_t>> decompress_bounded(std::span<const std::uint8_t> in,
                                                            std::uint64_t declared_len) {
  if (in.empty()) return std::vector<std::uint8_t>{};  // no frames, no content
  DCtx d;
  if (d.ctx == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a decompression context"));
  // One byte past the declared length is enough to know the output is too long.
  const std::uint64_t cap64 = declared_len + 1 == 0 ? declared_len : declared_len + 1;
  const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(cap64, SIZE_MAX));
  std::vector<std::uint8_t> out(std::min(cap, kInitialOutput));
  std::size_t produced = 0;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::size_t last = 0;
  while (input.pos < input.size || (last != 0 && produced == out.size())) {
    if (produced == out.size()) {
      if (out.size() >= cap) break;
      // Grow by doubling; wipe the old buffer, it holds plain content.
      std::vector<std::uint8_t> bigger(std::min(cap, out.size() * 2));
      std::memcpy(bigger.data(), out.data(), produced);
      secure_release(out);
      out = std::move(bigger);
    }
    ZSTD_outBuffer output{out.data(), out.size(), produced};
    last = ZSTD_decompressStream(d.ctx, &output, &input);
    produced = output.pos;
    if (ZSTD_isError(last)) {
      secure_release(out);
      return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(last)));
    }
    if (output.pos < output.size && input.pos == input.size && last != 0) {
      // All input consumed, room left, frame still open: the data ends early.
      secure_release(out);
      return std::unexpected(PackageError::io("zstd: incomplete frame"));
    }
  }
  if (produced > declared_len) {
    secure_release(out);
    return std::unexpected(PackageError::integrity());
  }
  if (last != 0) {
    secure_release(out);
    return std::unexpected(PackageError::io("zstd: incomplete frame"));
  }
  out.resize(produced);
  return out;
}

PackageResult<void> decompress_append(std::span<const std::uint8_t> in, std::uint64_t declared_len,
                                      std::vector<std::uint8_t>& out) {
  if (in.empty()) return {};  // no frames, no content
  // One frame that states its content size (what the writer makes) takes the
  // direct path; anything else is streamed under the bound.
  const unsigned long long stated = ZSTD_getFrameContentSize(in.data(), in.size());
  const std::size_t first_frame = ZSTD_findFrameCompressedSize(in.data(), in.size());
  // The stated size is only a claim, so it is trusted for an allocation only
  // up to one chunk; larger contents grow as they are really produced.
  if (stated == ZSTD_CONTENTSIZE_ERROR || stated == ZSTD_CONTENTSIZE_UNKNOWN || ZSTD_isError(first_frame) ||
      first_frame != in.size() || (stated > kDirectLimit && stated <= declared_len)) {
    auto plain = decompress_bounded(in, declared_len);
    if (!plain) return std::unexpected(plain.error());
    out.insert(out.end(), plain->begin(), plain->end());
    secure_release(*plain);
    return {};
  }
  // The frames state their sizes: a longer content is refused before anything is allocated.
  if (stated > declared_len) return std::unexpected(PackageError::integrity());
  const std::size_t old = out.size();
  const std::size_t n = static_cast<std::size_t>(stated);
  out.resize(old + n);
  DCtx d;
  if (d.ctx == nullptr) {
    out.resize(old);
    return std::unexpected(PackageError::io("zstd: cannot create a decompression context"));
  }
  // The output capacity is exactly the stated size, so the decoder cannot
  // write more; a frame whose content differs from its header is an error.
  const std::size_t got = ZSTD_decompressDCtx(d.ctx, out.data() + old, n, in.data(), in.size());
  if (ZSTD_isError(got) || got != n) {
    secure_zero(out.data() + old, n);
    out.resize(old);
    return std::unexpected(
        PackageError::io(std::string("zstd: ") + (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short frame")));
  }
  return {};
}

PullDecoder::PullDecoder() : ctx_(ZSTD_createDCtx()) {}
PullDecoder::~PullDecoder() { ZSTD_freeDCtx(ctx_); }

void PullDecoder::reset(std::span<const std::uint8_t> in, std::uint64_t limit) {
  if (ctx_ != nullptr) {
    ZSTD_DCtx_reset(ctx_, ZSTD_reset_session_only);
    // A window larger than twice the content is not one the writer made
    // (zstd sizes it to the content); refusing it bounds the decoder's memory.
    int log = 20;
    while (log < 27 && (std::uint64_t{1} << (log - 1)) < limit) ++log;
    ZSTD_DCtx_setParameter(ctx_, ZSTD_d_windowLogMax, log);
  }
  in_ = in;
  pos_ = 0;
  pending_ = 0;
  left_ = limit;
}

PackageResult<std::size_t> PullDecoder::next(std::span<std::uint8_t> out) {
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a decompression context"));
  // One byte of room past the limit tells a longer content from an exact one.
  std::uint8_t probe = 0;
  const bool probing = left_ == 0 || out.empty();
  const std::size_t room = probing ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  ZSTD_outBuffer output{probing ? &probe : out.data(), room, 0};
  while (output.pos < output.size && (pos_ < in_.size() || pending_ != 0)) {
    ZSTD_inBuffer input{in_.data(), in_.size(), pos_};
    pending_ = ZSTD_decompressStream(ctx_, &output, &input);
    if (ZSTD_isError(pending_)) {
      const std::string name = ZSTD_getErrorName(pending_);
      pending_ = 0;
      pos_ = in_.size();
      return std::unexpected(PackageError::io("zstd: " + name));
    }
    pos_ = input.pos;
    if (pos_ == in_.size() && pending_ != 0 && output.pos < output.size) {
      return std::unexpected(PackageError::io("zstd: incomplete frame"));
    }
  }
  if (probing) {
    if (output.pos != 0) {
      probe = 0;
      return std::unexpected(PackageError::integrity());
    }
    return std::size_t{0};
  }
  left_ -= output.pos;
  return output.pos;
}

StreamDecoder::StreamDecoder() : ctx_(ZSTD_createDCtx()), out_(ZSTD_DStreamOutSize()) {}

StreamDecoder::~StreamDecoder() {
  secure_release(out_);
  ZSTD_freeDCtx(ctx_);
}

PackageResult<void> StreamDecoder::feed(std::span<const std::uint8_t> in, const Sink& sink) {
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a decompression context"));
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  // A full output buffer may hide more content for the same input.
  ZSTD_outBuffer output{out_.data(), out_.size(), 0};
  do {
    output.pos = 0;
    pending_ = ZSTD_decompressStream(ctx_, &output, &input);
    if (ZSTD_isError(pending_))
      return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(pending_)));
    if (output.pos != 0) {
      auto r = sink(std::span<const std::uint8_t>(out_.data(), output.pos));
      secure_zero(out_.data(), output.pos);
      if (!r) return r;
    }
  } while (input.pos < input.size || (output.pos == output.size && pending_ != 0));
  return {};
}

}  // namespace zeft::detail
