// zstd for chunk payloads: a reusable compressor and a decoder that never
// inflates past the size the manifest declares.
#pragma once

#include <cstdint>
#include <functional>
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

 private:
  ZSTD_CCtx* ctx_;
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
