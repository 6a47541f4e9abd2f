#pragma once
// What the reader stub needs of its package: lookups without reading, whole
// verified reads and ranged reads. The package library answers all three; tests
// put a counting fake in its place.
#include <cstdint>
#include <string>
#include <string_view>

#include "zeft/error.hpp"
#include "zeft/reader.hpp"

namespace zeft::runner {

struct ResourceInfo {
  std::uint64_t plain_len = 0;
  std::string path;  // normalised
  std::string mime;
};

class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  virtual PackageResult<ResourceInfo> lookup(std::string_view path) const = 0;
  virtual PackageResult<ResourceData> read(std::string_view path) const = 0;
  // Inclusive range of the plain content.
  virtual PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start,
                                                 std::uint64_t end) const = 0;
};

}  // namespace zeft::runner
