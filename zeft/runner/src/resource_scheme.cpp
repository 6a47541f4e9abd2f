#include "resource_scheme.hpp"

#include <memory>
#include <new>
#include <optional>

#include "limits.hpp"
#include "range_header.hpp"
#include "text.hpp"
#include "zeft/secure.hpp"

namespace zeft::runner {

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
  return percent_decode(path);
}

namespace {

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

// Answers once the first bytes are read and checked (a failure before is
// still a 500 with its text); the rest is read by the answer's fill(). The cache
// keeps the finished buffer itself, so nothing is copied.
ResourceResponse stream_resource(SharedCache& shared, std::shared_ptr<const ResourceSource> source,
                                 const std::string& path, const ResourceInfo& info) {
  std::shared_ptr<std::vector<std::uint8_t>> buffer;
  try {
    buffer = make_shared_buffer(static_cast<std::size_t>(info.plain_len));
  } catch (const std::bad_alloc&) {
    return text_error_response(500, "ZEFT resource could not be securely read");
  }
  auto started = source->read_in_steps(path, *buffer);
  if (!started) return text_error_response(500, "ZEFT resource could not be securely read");
  std::shared_ptr<ResourceSteps> steps = std::move(*started);
  // Checks run a step behind: the first chunk counts once the second is decoded.
  auto first = steps->next();
  while (first && *first == 0 && !steps->done()) first = steps->next();
  if (!first) return text_error_response(500, "ZEFT resource could not be securely read");

  ResourceResponse response;
  response.headers = resource_headers(info.mime, info.plain_len);
  response.body = ResponseBody(buffer);
  response.ready = *first;
  auto finish = [&shared, path, mime = info.mime, buffer] {
    if (auto locked = shared.lock()) (*locked)->keep(path, mime, buffer);
  };
  if (steps->done()) {
    finish();
    return response;
  }
  // Members end in reverse order: the steps (which may still be hashing the
  // buffer on a helper thread) before the source and the buffer's holder.
  struct Reading {
    std::shared_ptr<const ResourceSource> source;
    decltype(finish) keep;
    std::shared_ptr<ResourceSteps> steps;
  };
  auto reading = std::make_shared<Reading>(Reading{std::move(source), std::move(finish), std::move(steps)});
  response.fill = [reading](const std::function<bool(std::size_t)>& advance) {
    while (!reading->steps->done()) {
      const auto ready = reading->steps->next();
      if (!ready || !advance(*ready)) return false;
    }
    reading->keep();
    return true;
  };
  return response;
}

}  // namespace

ResourceResponse handle_resource_request(SharedCache& shared, const ResourceRequest& request,
                                         std::uint64_t stream_from) {
  std::string path = request_path(request.uri);
  if (!is_valid_utf8(path)) return text_error_response(400, "ZEFT resource path is not valid UTF-8");
  if (path.empty()) path = "index.html";

  auto locked = shared.lock();
  if (!locked) return text_error_response(500, "ZEFT resource cache is unavailable");
  ResourceCache& cache = **locked;

  const auto info = cache.lookup(path);
  if (!info) return text_error_response(404, "ZEFT resource not found");
  if (info->plain_len >= kAddressLimit) return text_error_response(500, "ZEFT resource exceeds process address limits");
  const std::uint64_t total = info->plain_len;

  std::optional<ByteRange> range;
  for (const auto& [name, value] : request.headers) {
    if (!iequals_ascii(name, "range")) continue;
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
  if (!range && !head && total >= stream_from && !cache.holds(path)) {
    auto source = cache.source();
    locked.reset();  // other requests go on while this one is read
    return stream_resource(shared, std::move(source), path, *info);
  }

  const std::uint64_t expected = range ? range->end - range->start + 1 : total;
  ResourceResponse response;
  std::string mime = info->mime;
  if (!head) {
    SharedBytes bytes;
    if (range) {
      auto data = cache.read_range_cached(path, range->start, range->end);
      if (!data) return text_error_response(500, "ZEFT resource could not be securely read");
      mime = std::move(data->mime);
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
  if (range)
    response.headers.emplace_back("content-range", "bytes " + std::to_string(range->start) + "-" +
                                                       std::to_string(range->end) + "/" + std::to_string(total));
  return response;
}

}  // namespace zeft::runner
