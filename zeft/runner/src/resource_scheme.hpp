#pragma once
// Answers every request of the book's pages at zeft://localhost/ from the
// package: a pure function from request to response, so the web-view adapter
// only copies the answer onto the wire.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resource_cache.hpp"

namespace zeft::runner {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ResourceRequest {
  std::string method;
  std::string uri;
  HeaderList headers;
};

// A response body: read-only bytes, shared with the cache for whole
// resources so a hit or a fresh read is never copied on its way out.
class ResponseBody {
 public:
  ResponseBody() = default;
  explicit ResponseBody(SharedBytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size(); }
  // The shared buffer; null for an empty body.
  const SharedBytes& shared() const { return bytes_; }
  friend bool operator==(const ResponseBody& a, const std::vector<std::uint8_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  SharedBytes bytes_;
};

struct ResourceResponse {
  int status = 200;
  HeaderList headers;
  ResponseBody body;
  // Set when a large whole resource is sent while it is still being read:
  // `body` is its whole buffer, final up to `ready` bytes. fill(advance) reads
  // the rest on the caller's thread, calling advance(n) as the first n bytes
  // become final (advance answers false once nobody reads any more). It
  // answers true only when the whole body was read and checked; on false the
  // receiver must fail the body, never end it as complete.
  std::size_t ready = 0;
  std::function<bool(const std::function<bool(std::size_t)>&)> fill;

  // First header of that name (names compared without ASCII case), or nullptr.
  const std::string* header(std::string_view name) const;
};

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' data: blob:; base-uri 'self'; form-action 'none'; frame-ancestors 'self' zeft://localhost; "
    "connect-src 'self' blob:; img-src 'self' data: blob:; media-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "worker-src 'self' blob:; font-src 'self' data:";

ResourceResponse text_error_response(int status, std::string_view message);
// Whole resources longer than one chunk are sent while they are read, from
// their first checked chunk on.
inline constexpr std::uint64_t kStreamFrom = kMaxChunkLen + 1;

// A streamed answer's fill() uses the cache, which must outlive it.
ResourceResponse handle_resource_request(SharedCache& cache, const ResourceRequest& request,
                                         std::uint64_t stream_from = kStreamFrom);

// The path of a request URI as the scheme sees it: leading '/' removed,
// percent-decoded (not yet checked for UTF-8).
std::string request_path(std::string_view uri);

}  // namespace zeft::runner
