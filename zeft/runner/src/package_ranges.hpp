/*
 * Declares two functions that work on a package the caller keeps open, and a class that shares
 * ownership of the package and answers the ResourceSource calls by forwarding to such functions.
 * The readers it hands out for piecewise access take a share of their own.
 */
#pragma once
// Lookups without reading and ranged reads that decrypt only the chunks that
// cover the range, over an open package; and the package as a ResourceSource.
#include <memory>

#include "resource_source.hpp"
#include "zeft/reader.hpp"

namespace zeft::runner {

PackageResult<ResourceInfo> lookup_resource_info(const OpenPackage& package, std::string_view path);
// Both bounds are inclusive. A range that reaches past the end of the resource is an error and is
// not shortened to fit.
PackageResult<ResourceData> read_resource_range(const OpenPackage& package, std::string_view path, std::uint64_t start,
                                                std::uint64_t end);

class PackageSource final : public ResourceSource {
 public:
  // The pointer must not be null, since the methods dereference it without a test.
  explicit PackageSource(std::shared_ptr<const OpenPackage> package) : package_(std::move(package)) {}
  PackageResult<ResourceInfo> lookup(std::string_view path) const override {
    return lookup_resource_info(*package_, path);
  }
  PackageResult<ResourceData> read(std::string_view path) const override { return read_resource(*package_, path); }
  PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start, std::uint64_t end) const override {
    return read_resource_range(*package_, path, start, end);
  }
  PackageResult<std::unique_ptr<ResourcePieces>> read_in_pieces(std::string_view path) const override;
  // Checks the range up front for chunked packages, but a damaged chunk shows only when the pieces
  // are read.
  PackageResult<std::unique_ptr<ResourcePieces>> read_range_in_pieces(std::string_view path, std::uint64_t start,
                                                                      std::uint64_t end) const override;

 private:
  std::shared_ptr<const OpenPackage> package_;
};

}  // namespace zeft::runner
