#pragma once
// An in-memory package that counts how often it is read.
#include <map>
#include <string>

#include "resource_source.hpp"
#include "zeft/resource_path.hpp"

namespace zeft::runner::testing {

class FakeSource : public ResourceSource {
 public:
  std::map<std::string, ResourceData> files;
  mutable int whole_reads = 0;
  mutable int range_reads = 0;
  std::uint64_t announced_extra = 0;  // lookups report this much more than the content

  void add(const std::string& path, std::size_t size, std::string mime = "application/octet-stream") {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + path.size());
    files[path] = ResourceData{std::move(mime), std::move(bytes)};
  }

  PackageResult<ResourceInfo> lookup(std::string_view path) const override {
    auto normal = normalize_resource_path(path);
    if (!normal) return std::unexpected(normal.error());
    const auto it = files.find(*normal);
    if (it == files.end()) return std::unexpected(PackageError::invalid("resource not found: " + *normal));
    return ResourceInfo{it->second.bytes.size() + announced_extra, *normal, it->second.mime};
  }
  PackageResult<ResourceData> read(std::string_view path) const override {
    ++whole_reads;
    auto normal = normalize_resource_path(path);
    if (!normal) return std::unexpected(normal.error());
    const auto it = files.find(*normal);
    if (it == files.end()) return std::unexpected(PackageError::invalid("resource not found: " + *normal));
    return it->second;
  }
  PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start, std::uint64_t end) const override {
    ++range_reads;
    auto whole = files.find(*normalize_resource_path(path));
    if (whole == files.end()) return std::unexpected(PackageError::invalid("resource not found"));
    const auto& b = whole->second.bytes;
    if (start > end || end >= b.size())
      return std::unexpected(PackageError::invalid("requested resource range is invalid"));
    return ResourceData{whole->second.mime,
                        {b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(end) + 1}};
  }
};

}  // namespace zeft::runner::testing
