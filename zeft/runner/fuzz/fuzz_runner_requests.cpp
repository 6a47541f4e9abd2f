// Feeds page-controlled text to the reader stub's parsers: request URIs and
// range headers of the resource scheme, page messages, URLs and attachment names.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "page_bridge.hpp"
#include "page_requests.hpp"
#include "range_header.hpp"
#include "resource_scheme.hpp"
#include "url.hpp"
#include "zeft/resource_path.hpp"

namespace {

using namespace zeft;
using namespace zeft::runner;

// Stands in for a package with two fixed entries, one of 100 bytes and one empty, so that the
// zero-length case can be reached as well.
class MemorySource : public ResourceSource {
 public:
  std::map<std::string, ResourceData> files{{"index.html", {"text/html", std::vector<std::uint8_t>(100, 'x')}},
                                            {"a/b.bin", {"application/octet-stream", {}}}};
  PackageResult<ResourceInfo> lookup(std::string_view path) const override {
    auto normal = normalize_resource_path(path);
    if (!normal) return std::unexpected(normal.error());
    const auto it = files.find(*normal);
    if (it == files.end()) return std::unexpected(PackageError::invalid("resource not found"));
    return ResourceInfo{it->second.bytes.size(), *normal, it->second.mime};
  }
  PackageResult<ResourceData> read(std::string_view path) const override {
    auto info = lookup(path);
    if (!info) return std::unexpected(info.error());
    // The path comes from lookup, already normalized and known to exist, so at() cannot throw
    // here.
    return files.at(info->path);
  }
  PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start, std::uint64_t end) const override {
    auto whole = read(path);
    if (!whole) return whole;
    // Both bounds are inclusive: the 100-byte entry accepts an end up to 99, and the empty entry
    // accepts no range at all.
    if (start > end || end >= whole->bytes.size()) return std::unexpected(PackageError::invalid("range"));
    return ResourceData{
        whole->mime,
        {whole->bytes.begin() + static_cast<long>(start), whole->bytes.begin() + static_cast<long>(end) + 1}};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the cache and what it holds carry over from one input to the next within a process.
  static SharedCache cache(std::make_shared<MemorySource>(), 64);
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first newline splits the input in two: "a\nb" gives "a" and "b". Without a newline all of
  // it goes to first and second is empty.
  const auto cut = text.find('\n');
  const std::string first = text.substr(0, cut);
  const std::string second = cut == std::string::npos ? std::string() : text.substr(cut + 1);

  const auto response = handle_resource_request(cache, {"GET", "zeft://localhost/" + first, {{"range", second}}});
  // A partial response must carry at least one byte; the trap turns a breach into a crash the
  // fuzzer records.
  if (response.status == 206 && response.body.empty()) __builtin_trap();
  (void)parse_range_header(second, 100);
  (void)parse_ipc_request(text);
  dispatch_ipc_message([](RunnerEvent) {}, first, second);
  // Whatever parses is serialized and parsed again; the second result is dropped, so only crashes
  // count.
  if (const auto url = parse_url(text)) (void)parse_url(url->serialize());
  (void)is_entry_page(text);
  if (const auto path = attachment_path(first)) (void)attachment_file_name(*path, second);
  (void)attachment_file_name("assets/downloads/a", text);
  return 0;
}
