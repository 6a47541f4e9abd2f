/*
 * Serves resources from a map so that tests can control content, reported sizes and failures.
 * Tests fill the map with add, hand the source to the code under test and compare the counters
 * afterwards; whole, stepped and range reads are counted apart, and a lookup raises no counter.
 * Reads normalise the requested path before searching, but add stores its path as given, so keys
 * must already be in normalised form.
 */
#pragma once
// An in-memory package that counts how often it is read.
#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "resource_source.hpp"
#include "zeft/resource_path.hpp"

namespace zeft::runner::testing {

class FakeSource : public ResourceSource {
  struct Pieces final : ResourcePieces {
    // Keeps a reference to the stored bytes, not a copy, so the map entry must stay alive and
    // unchanged until the last piece is used.
    Pieces(const std::vector<std::uint8_t>& from, std::size_t step, bool fail_last)
        : from(from), step(step), fail_last(fail_last) {}
    // Hands out up to step bytes at a time, and an empty span once everything is given. Ten bytes
    // with step 4 give 4, 4, 2, then empty. With fail_last set, the piece that would reach the end
    // is an error instead, and since given does not advance, asking again fails again.
    PackageResult<std::span<const std::uint8_t>> next() override {
      const std::size_t n = std::min(step, from.size() - given);
      if (given + n == from.size() && fail_last) return std::unexpected(PackageError::integrity());
      const auto piece = std::span<const std::uint8_t>(from).subspan(given, n);
      given += n;
      return piece;
    }
    const std::vector<std::uint8_t>& from;
    std::size_t step;
    bool fail_last;
    std::size_t given = 0;
  };

 public:
  std::map<std::string, ResourceData> files;
  // The counters are mutable because the read methods that raise them are const.
  mutable int whole_reads = 0;
  mutable int range_reads = 0;
  std::uint64_t announced_extra = 0;  // lookups report this much more than the content
  std::size_t step = 0;               // > 0: whole reads in pieces of this many bytes
  bool last_step_fails = false;       // the last piece fails, as a wrong whole-file hash would
  mutable int stepped_reads = 0;

  void add(const std::string& path, std::size_t size, std::string mime = "application/octet-stream") {
    std::vector<std::uint8_t> bytes(size);
    // The pattern makes content predictable yet shifted by the path length: "A" starts 1, 8, 15.
    // Values wrap at 256, and paths of equal length share the same pattern.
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
  // Counts the attempt before checking the path, so failed reads are counted too. The caller
  // receives a copy of the stored resource.
  PackageResult<ResourceData> read(std::string_view path) const override {
    ++whole_reads;
    auto normal = normalize_resource_path(path);
    if (!normal) return std::unexpected(normal.error());
    const auto it = files.find(*normal);
    if (it == files.end()) return std::unexpected(PackageError::invalid("resource not found: " + *normal));
    return it->second;
  }
  PackageResult<std::unique_ptr<ResourcePieces>> read_in_pieces(std::string_view path) const override {
    // A step of 0 leaves the work to the base class and does not raise stepped_reads.
    if (step == 0) return ResourceSource::read_in_pieces(path);
    ++stepped_reads;
    const auto it = files.find(*normalize_resource_path(path));
    if (it == files.end()) return std::unexpected(PackageError::invalid("resource not found"));
    return std::make_unique<Pieces>(it->second.bytes, step, last_step_fails);
  }
  PackageResult<ResourceData> read_range(std::string_view path, std::uint64_t start, std::uint64_t end) const override {
    ++range_reads;
    auto whole = files.find(*normalize_resource_path(path));
    if (whole == files.end()) return std::unexpected(PackageError::invalid("resource not found"));
    const auto& b = whole->second.bytes;
    // The end is inclusive and must lie inside the content, so an empty resource has no valid
    // range at all. The + 1 below turns the inclusive end into the exclusive one that the vector
    // constructor expects.
    if (start > end || end >= b.size())
      return std::unexpected(PackageError::invalid("requested resource range is invalid"));
    return ResourceData{whole->second.mime,
                        {b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(end) + 1}};
  }
};

}  // namespace zeft::runner::testing
