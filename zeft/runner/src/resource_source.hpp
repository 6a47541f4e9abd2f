#pragma once
// What the reader stub needs of its package: lookups without reading, whole
// verified reads and ranged reads. The package library answers all three; tests
// put a counting fake in its place.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zeft/error.hpp"
#include "zeft/reader.hpp"
#include "zeft/secure.hpp"

namespace zeft::runner {

struct ResourceInfo {
  std::uint64_t plain_len = 0;
  std::string path;  // normalised
  std::string mime;
};

// A whole read made in steps (see zeft::SteppedRead): next() answers how
// many leading bytes of the destination are final and checked.
class ResourceSteps {
 public:
  virtual ~ResourceSteps() = default;
  virtual PackageResult<std::size_t> next() = 0;
  virtual bool done() const = 0;
};

class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  virtual PackageResult<ResourceInfo> lookup(std::string_view path) const = 0;
  virtual PackageResult<ResourceData> read(std::string_view path) const = 0;
  // Inclusive range of the plain content.
  virtual PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start,
                                                 std::uint64_t end) const = 0;
  // The whole resource into `dest` (exactly its length) in steps; by default
  // a single step through read(). The source outlives the steps.
  virtual PackageResult<std::unique_ptr<ResourceSteps>> read_in_steps(std::string_view path,
                                                                      std::span<std::uint8_t> dest) const;
};

class OneStep final : public ResourceSteps {
 public:
  OneStep(const ResourceSource& source, std::string_view path, std::span<std::uint8_t> dest)
      : source_(source), path_(path), dest_(dest) {}
  PackageResult<std::size_t> next() override {
    if (done_) return dest_.size();
    done_ = true;
    auto data = source_.read(path_);
    if (!data) return std::unexpected(data.error());
    const bool fits = data->bytes.size() == dest_.size();
    if (fits) std::copy(data->bytes.begin(), data->bytes.end(), dest_.begin());
    secure_release(data->bytes);
    if (!fits) return std::unexpected(PackageError::integrity());
    return dest_.size();
  }
  bool done() const override { return done_; }

 private:
  const ResourceSource& source_;
  std::string path_;
  std::span<std::uint8_t> dest_;
  bool done_ = false;
};

inline PackageResult<std::unique_ptr<ResourceSteps>> ResourceSource::read_in_steps(std::string_view path,
                                                                                   std::span<std::uint8_t> dest) const {
  return std::make_unique<OneStep>(*this, path, dest);
}

}  // namespace zeft::runner
