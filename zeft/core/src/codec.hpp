// zstd for chunk payloads: a reusable compressor and a decoder that never
// inflates past the size the manifest declares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "zeft/error.hpp"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;
typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace zeft::detail {

class Compressor {
 public:
  explicit Compressor(int level);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compresses into `out` (resized to the compressed length). Io on failure.
  PackageResult<void> compress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
  // Compresses into `out`; answers the compressed length, or 0 when it does
  // not fit `out` (give it bound(in.size()) bytes to always fit). Io on failure.
  PackageResult<std::size_t> compress_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
  static std::size_t bound(std::size_t n);

 private:
  std::unique_ptr<std::uint8_t[]> workspace_;  // empty when the context grows by itself
  ZSTD_CCtx* ctx_ = nullptr;
  int level_;
};

// Decodes every frame of `in`. Produces at most `declared_len` + 1 bytes: a
// longer output is Integrity (the length check would fail anyway), a decoding
// failure is Io. The growing output buffers are wiped as they are replaced.
PackageResult<std::vector<std::uint8_t>> decompress_bounded(std::span<const std::uint8_t> in,
                                                            std::uint64_t declared_len);

// Decodes `in` and appends the content to `out`, under the same bounds and
// error kinds as decompress_bounded. Frames that state their content size
// (as the writer's do) are decoded in one step straight into `out`; on
// failure `out` is wiped back to its previous size.
PackageResult<void> decompress_append(std::span<const std::uint8_t> in, std::uint64_t declared_len,
                                      std::vector<std::uint8_t>& out);

// A decoder for whole payloads that keeps its zstd context from one payload
// to the next.
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes every frame of `in` into `out`, which must be exactly the
  // declared length: content longer than that is Integrity, a decoding
  // failure Io; answers how many bytes were produced (shorter content is
  // left to the caller's length check). Nothing of `out` is read first, so
  // it need not be zero-filled.
  PackageResult<std::size_t> decode_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
  // The same in steps, each handed to `produced` as soon as it is written
  // (so it can be hashed meanwhile): about `step` bytes of output, or with
  // `ready` what the input ready so far decodes to. With `ready`, only the
  // first ready() bytes of `in` may be read so far: it is asked again
  // whenever the decoder has taken them all, and must then answer more (or
  // the decoding ends with Authentication, as the input could not be opened).
  PackageResult<std::size_t> decode_stepped(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                            std::size_t step,
                                            const std::function<void(std::span<const std::uint8_t>)>& produced,
                                            const std::function<std::size_t()>& ready = {});

 private:
  ZSTD_DCtx* ctx_;
};

// Decodes one payload a piece at a time as the caller asks for output, so
// the content is never held whole. The payload must stay in place meanwhile.
class PullDecoder {
 public:
  PullDecoder();
  ~PullDecoder();
  PullDecoder(const PullDecoder&) = delete;
  PullDecoder& operator=(const PullDecoder&) = delete;

  // Starts on a payload whose content may be at most `limit` bytes long.
  void reset(std::span<const std::uint8_t> in, std::uint64_t limit);
  // Fills as much of `out` as the payload gives; 0 once every frame has
  // ended. Io on a decoding failure or a frame cut short; Integrity when the
  // content runs past the limit.
  PackageResult<std::size_t> next(std::span<std::uint8_t> out);

 private:
  ZSTD_DCtx* ctx_;
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::size_t pending_ = 0;  // what the decoder still expects of the current frame
  std::uint64_t left_ = 0;   // content still allowed
};

// Decodes a payload fed in pieces and hands the content on in pieces, so no
// whole content is ever held; the sink may stop the decoding with an error.
class StreamDecoder {
 public:
  using Sink = std::function<PackageResult<void>(std::span<const std::uint8_t>)>;
  StreamDecoder();
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Io on a decoding failure; the sink's own error otherwise.
  PackageResult<void> feed(std::span<const std::uint8_t> in, const Sink& sink);
  // True when every frame fed so far has ended (also when nothing was fed).
  bool complete() const { return pending_ == 0; }

 private:
  ZSTD_DCtx* ctx_;
  std::size_t pending_ = 0;
  std::vector<std::uint8_t> out_;
};

}  // namespace zeft::detail
