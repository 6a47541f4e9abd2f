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

// A whole read handed out a piece at a time (see zeft::PieceStream): next()
// answers the next piece, valid until the following call, and an empty
// piece at the end.
class ResourcePieces {
 public:
  virtual ~ResourcePieces() = default;
  virtual PackageResult<std::span<const std::uint8_t>> next() = 0;
};

class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  virtual PackageResult<ResourceInfo> lookup(std::string_view path) const = 0;
  virtual PackageResult<ResourceData> read(std::string_view path) const = 0;
  // Inclusive range of the plain content.
  virtual PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start,
                                                 std::uint64_t end) const = 0;
  // The whole resource in pieces; by default one piece through read(). The
  // source outlives the pieces.
  virtual PackageResult<std::unique_ptr<ResourcePieces>> read_in_pieces(std::string_view path) const;
  // An inclusive range in pieces; by default one piece through read_range().
  virtual PackageResult<std::unique_ptr<ResourcePieces>> read_range_in_pieces(std::string_view path,
                                                                              std::uint64_t start,
                                                                              std::uint64_t end) const;
};

class OnePiece final : public ResourcePieces {
 public:
  explicit OnePiece(ResourceData data) : data_(std::move(data)) {}
  ~OnePiece() override { secure_release(data_.bytes); }
  PackageResult<std::span<const std::uint8_t>> next() override {
    if (given_) return std::span<const std::uint8_t>{};
    given_ = true;
    return std::span<const std::uint8_t>(data_.bytes);
  }

 private:
  ResourceData data_;
  bool given_ = false;
};

inline PackageResult<std::unique_ptr<ResourcePieces>> ResourceSource::read_in_pieces(std::string_view path) const {
  auto data = read(path);
  if (!data) return std::unexpected(data.error());
  return std::make_unique<OnePiece>(std::move(*data));
}

inline PackageResult<std::unique_ptr<ResourcePieces>> ResourceSource::read_range_in_pieces(std::string_view path,
                                                                                           std::uint64_t start,
                                                                                           std::uint64_t end) const {
  auto data = read_range(path, start, end);
  if (!data) return std::unexpected(data.error());
  return std::make_unique<OnePiece>(std::move(*data));
}

}  // namespace zeft::runner
