#pragma once
// Answers every request of the book's pages at zeft://localhost/ from the
// package: a pure function from request to response, so the web-view adapter
// only copies the answer onto the wire.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
  // Set for a body sent while it is read (`body` is then empty): each call
  // answers the next piece, valid until the following call, an empty piece
  // at the end, or nothing once the read failed; the receiver must then fail
  // the body, never end it as complete. Calls come one at a time.
  std::function<std::optional<std::span<const std::uint8_t>>()> pull;
  std::uint64_t pull_length = 0;  // what the pieces add up to

  // First header of that name (names compared without ASCII case), or nullptr.
  const std::string* header(std::string_view name) const;
};

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' data: blob:; base-uri 'self'; form-action 'none'; frame-ancestors 'self' zeft://localhost; "
    "connect-src 'self' blob:; img-src 'self' data: blob:; media-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "worker-src 'self' blob:; font-src 'self' data:";

ResourceResponse text_error_response(int status, std::string_view message);
// Bodies from this length on are sent a piece at a time as they are read
// (whole resources and ranges the cache does not hold), so a request holds a
// few pieces, never the whole body, whatever length the package declares.
inline constexpr std::uint64_t kStreamFrom = 256 * 1024;

// A streamed answer's pull() uses the cache, which must outlive it.
ResourceResponse handle_resource_request(SharedCache& cache, const ResourceRequest& request,
                                         std::uint64_t stream_from = kStreamFrom);

// The path of a request URI as the scheme sees it: leading '/' removed,
// percent-decoded (not yet checked for UTF-8).
std::string request_path(std::string_view uri);

}  // namespace zeft::runner
