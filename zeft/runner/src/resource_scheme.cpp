/*
 * Answers the web view's requests for book resources: the address becomes a package path, the path
 * is looked up, a range is applied, and the body is either attached from memory or pulled in
 * pieces. The cache lock is held for the lookup and for reads into memory, but released before
 * streaming starts. Streaming takes it again only to store a body that arrived whole. A HEAD
 * request gets the same headers with no body.
 */
#include "resource_scheme.hpp"

#include <memory>
#include <new>
#include <span>
#include <optional>

#include "limits.hpp"
#include "platform/process.hpp"
#include "range_header.hpp"
#include "text.hpp"
#include "zeft/secure.hpp"

namespace zeft::runner {

// Returns the first match, ignoring ASCII case. The pointer is into `headers` and lasts only while
// that list is unchanged.
const std::string* ResourceResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals_ascii(key, name)) return &value;
  return nullptr;
}

ResourceResponse text_error_response(int status, std::string_view message) {
  ResourceResponse response;
  response.status = status;
  response.headers = {{"content-type", "text/plain; charset=utf-8"}, {"cache-control", "no-store"}};
  response.body = ResponseBody(make_shared_bytes(std::vector<std::uint8_t>(message.begin(), message.end())));
  return response;
}

std::string request_path(std::string_view uri) {
  // Query and fragment are never part of the path; scheme and host are not examined.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path = "/";
  if (const auto colon = uri.find(':'); colon != std::string_view::npos) {
    std::string_view rest = uri.substr(colon + 1);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const auto slash = rest.find('/');
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (!rest.empty()) path = rest;
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Decoding comes after the cut at '?' and '#', so an escaped "%3F" stays part of the name.
  return percent_decode(path);
}

namespace {

// `length` is the size of the body described, so a range passes its own length and not the
// resource's.
HeaderList resource_headers(const std::string& mime, std::uint64_t length) {
  return {
      {"content-type", mime},
      {"content-length", std::to_string(length)},
      {"accept-ranges", "bytes"},
      {"cache-control", "no-store, no-cache, must-revalidate, max-age=0"},
      {"pragma", "no-cache"},
      {"x-content-type-options", "nosniff"},
      {"content-security-policy", std::string(kContentSecurityPolicy)},
  };
}

// A body handed to the engine a piece at a time. A whole resource that fits
// the cache's budget is gathered on the way and kept once it was read whole.
struct Streaming {
  std::shared_ptr<const ResourceSource> source;  // outlives the pieces
  std::unique_ptr<ResourcePieces> pieces;
  // Not owned: the cache must outlive every response that still streams into it.
  SharedCache* cache = nullptr;  // set when the body is to be kept
  std::string path;
  std::string mime;
  std::uint64_t expected = 0;
  std::uint64_t given = 0;
  // The piece stream_body read ahead, handed out by the first pull().
  std::optional<std::span<const std::uint8_t>> first;
  std::vector<std::uint8_t> gathered;
  bool ended = false;

  // Reached with bytes in `gathered` when the body was dropped before its end; they are plain
  // content and are wiped.
  ~Streaming() {
    pieces.reset();
    secure_release(gathered);
  }

  // Ends the stream for good: later pulls give nothing, and the partial bytes are wiped so that a
  // cut-off resource never enters the cache.
  std::optional<std::span<const std::uint8_t>> fail() {
    ended = true;
    pieces.reset();
    secure_release(gathered);
    return std::nullopt;
  }

  // Nothing means failure or a call after the end, an empty piece marks the proper end, and
  // anything else is data.
  std::optional<std::span<const std::uint8_t>> pull() {
    if (ended) return std::nullopt;
    std::span<const std::uint8_t> piece;
    if (first) {
      piece = *first;
      first.reset();
    } else {
      auto next = pieces->next();
      if (!next) return fail();
      piece = *next;
    }
    if (piece.empty()) {
      // The headers have already promised `expected` bytes, so an early end is a failure and not a
      // short success.
      if (given != expected) return fail();
      ended = true;
      if (cache != nullptr) {
        // The only place a streamed body is stored. With a broken lock the bytes stay in
        // `gathered` until the destructor wipes them.
        if (auto locked = cache->lock()) (*locked)->keep(path, mime, make_shared_bytes(std::move(gathered)));
      }
      pieces.reset();
      return piece;
    }
    // Written as a subtraction because `given` never exceeds `expected`, so it cannot wrap. With
    // 900 of 1000 given, a piece of 101 bytes is refused.
    if (piece.size() > expected - given) return fail();
    given += piece.size();
    if (cache != nullptr) gathered.insert(gathered.end(), piece.begin(), piece.end());
    return piece;
  }
};

// Answers once the first piece is read (a failure before is still a 500
// with its text); the rest is read as the engine pulls it.
ResourceResponse stream_body(SharedCache& shared, std::shared_ptr<const ResourceSource> source, const std::string& path,
                             const std::string& mime, std::uint64_t total, std::optional<ByteRange> range, bool keep) {
  auto pieces = range ? source->read_range_in_pieces(path, range->start, range->end) : source->read_in_pieces(path);
  if (!pieces) return text_error_response(500, "ZEFT resource could not be securely read");
  auto streaming = std::make_shared<Streaming>();
  streaming->source = std::move(source);
  streaming->pieces = std::move(*pieces);
  streaming->path = path;
  streaming->mime = mime;
  streaming->expected = range ? range->end - range->start + 1 : total;
  auto first = streaming->pieces->next();
  if (!first) return text_error_response(500, "ZEFT resource could not be securely read");
  streaming->first = *first;
  if (keep) {
    try {
      // Reserving the full size up front keeps the vector from growing by reallocation, which
      // would leave unwiped copies of plain bytes in freed memory.
      streaming->gathered.reserve(static_cast<std::size_t>(total));
      platform::prefer_large_pages(streaming->gathered.data(), streaming->gathered.capacity());
      // Set only after the reservation succeeded; while it is null, pull() gathers and stores
      // nothing.
      streaming->cache = &shared;
    } catch (const std::bad_alloc&) {
      // served without keeping it
    }
  }

  ResourceResponse response;
  response.status = range ? 206 : 200;
  response.headers = resource_headers(mime, streaming->expected);
  if (range)
    response.headers.emplace_back("content-range", "bytes " + std::to_string(range->start) + "-" +
                                                       std::to_string(range->end) + "/" + std::to_string(total));
  // The captured shared pointer keeps the streaming state alive for as long as the response can
  // still be pulled.
  response.pull = [streaming] { return streaming->pull(); };
  response.pull_length = streaming->expected;
  return response;
}

}  // namespace

ResourceResponse handle_resource_request(SharedCache& shared, const ResourceRequest& request,
                                         std::uint64_t stream_from) {
  std::string path = request_path(request.uri);
  if (!is_valid_utf8(path)) return text_error_response(400, "ZEFT resource path is not valid UTF-8");
  // The bare root address opens the book's start page.
  if (path.empty()) path = "index.html";

  auto locked = shared.lock();
  if (!locked) return text_error_response(500, "ZEFT resource cache is unavailable");
  ResourceCache& cache = **locked;

  const auto info = cache.lookup(path);
  if (!info) return text_error_response(404, "ZEFT resource not found");
  // Refused before any length is narrowed to size_t.
  if (info->plain_len >= kAddressLimit) return text_error_response(500, "ZEFT resource exceeds process address limits");
  const std::uint64_t total = info->plain_len;

  std::optional<ByteRange> range;
  for (const auto& [name, value] : request.headers) {
    if (!iequals_ascii(name, "range")) continue;
    // A value with other characters is ignored and the whole resource is served, while a readable
    // value without a satisfiable range answers 416.
    if (is_acceptable_header_value(value)) {
      range = parse_range_header(value, total);
      if (!range) {
        ResourceResponse response;
        response.status = 416;
        response.headers = {{"content-range", "bytes */" + std::to_string(total)}, {"cache-control", "no-store"}};
        return response;
      }
    }
    break;  // only the first `range` header counts
  }

  const bool head = iequals_ascii(request.method, "HEAD");
  // Both ends are inclusive: 100 to 199 is 100 bytes.
  const std::uint64_t length = range ? range->end - range->start + 1 : total;
  // Large bodies are streamed unless the cache already holds the resource, in which case memory
  // serves it directly.
  if (!head && length >= stream_from && !cache.holds(path)) {
    // The shared pointer is copied while the lock is held, since `cache` must not be used once it
    // is released.
    auto source = cache.source();
    // A whole resource within the budget is kept once read; ranges never are.
    const bool keep = !range && cache.budget_bytes() != 0 && total <= cache.budget_bytes();
    locked.reset();  // other requests go on while this one is read
    return stream_body(shared, std::move(source), path, info->mime, total, range, keep);
  }

  const std::uint64_t expected = range ? range->end - range->start + 1 : total;
  ResourceResponse response;
  std::string mime = info->mime;
  // HEAD skips the read but keeps the status and length that a GET would report.
  if (!head) {
    SharedBytes bytes;
    if (range) {
      auto data = cache.read_range_cached(path, range->start, range->end);
      if (!data) return text_error_response(500, "ZEFT resource could not be securely read");
      mime = std::move(data->mime);
      // A range gets a buffer of its own, whereas a whole resource below shares the cached one
      // without a copy.
      bytes = make_shared_bytes(std::move(data->bytes));
    } else {
      auto data = cache.read_resource_shared(path);
      if (!data) return text_error_response(500, "ZEFT resource could not be securely read");
      mime = std::move(data->mime);
      bytes = std::move(data->bytes);
    }
    // A wrong length drops the bytes (wiped by their last holder).
    if (bytes->size() != expected) return text_error_response(500, "ZEFT resource length verification failed");
    response.body = ResponseBody(std::move(bytes));
  }

  response.status = range ? 206 : 200;
  response.headers = resource_headers(mime, expected);
  // Bytes 100 to 199 of 1000 are announced as "bytes 100-199/1000".
  if (range)
    response.headers.emplace_back("content-range", "bytes " + std::to_string(range->start) + "-" +
                                                       std::to_string(range->end) + "/" + std::to_string(total));
  return response;
}

}  // namespace zeft::runner
