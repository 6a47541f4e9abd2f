#include "codec.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "zeft/secure.hpp"

namespace zeft::detail {

Compressor::Compressor(int level) : ctx_(ZSTD_createCCtx()), level_(level) {}
Compressor::~Compressor() { ZSTD_freeCCtx(ctx_); }

PackageResult<void> Compressor::compress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  if (ctx_ == nullptr) return std::unexpected(PackageError::io("zstd: cannot create a compression context"));
  out.resize(ZSTD_compressBound(in.size()));
  const std::size_t n = ZSTD_compressCCtx(ctx_, out.data(), out.size(), in.data(), in.size(), level_);
  if (ZSTD_isError(n)) return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(n)));
  out.resize(n);
  return {};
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
    return std::unexpected(PackageError::io(std::string("zstd: ") +
                                            (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short frame")));
  }
  return {};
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
    if (ZSTD_isError(pending_)) return std::unexpected(PackageError::io(std::string("zstd: ") + ZSTD_getErrorName(pending_)));
    if (output.pos != 0) {
      auto r = sink(std::span<const std::uint8_t>(out_.data(), output.pos));
      secure_zero(out_.data(), output.pos);
      if (!r) return r;
    }
  } while (input.pos < input.size || (output.pos == output.size && pending_ != 0));
  return {};
}

}  // namespace zeft::detail
