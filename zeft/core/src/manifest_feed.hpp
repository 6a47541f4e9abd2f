// Manifest text arriving in pieces, cut short once more of it has arrived
// than the records read so far justify. Both manifest readers pull from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zeft/error.hpp"
#include "zeft/manifest.hpp"

namespace zeft::detail {

// What the size allowance counts, gathered as records are read.
struct AllowanceCount {
  std::uint64_t records = 0;
  std::uint64_t text = 0;

  std::uint64_t allowance() const {
    // Generous for any writer's layout (indentation included): a fixed part,
    // a few KiB per record and every kept text escaped at its longest (\u00XX).
    constexpr std::uint64_t kBase = 64 * 1024;
    constexpr std::uint64_t kPerRecord = 4 * 1024;
    constexpr std::uint64_t kPerTextByte = 6;
    return kBase + kPerRecord * records + kPerTextByte * text;
  }
};

// The failure of a text larger than its records justify.
inline PackageError manifest_too_large(std::uint64_t size) {
  return PackageError::json("manifest is larger than its records need: " + std::to_string(size) + " bytes");
}

// Pulls the source's pieces for a reader, ending the text early (as a
// failure) once more has arrived than the records read so far justify.
class PieceFeed {
 public:
  PieceFeed(const ManifestSource& source, const AllowanceCount& counted) : source_(source), counted_(counted) {}

  std::optional<PackageError> error;

  // The next piece; empty at the end or on a failure (kept in `error`).
  std::span<const std::uint8_t> next() {
    if (error || ended_) return {};
    constexpr std::uint64_t kRecordAhead = 1024 * 1024;
    if (handed_ > counted_.allowance() + kRecordAhead) {
      error = manifest_too_large(source_.size);
      return {};
    }
    auto piece = source_.next ? source_.next() : PackageResult<std::span<const std::uint8_t>>{};
    if (!piece) {
      error = piece.error();
      return {};
    }
    if (piece->empty()) {
      ended_ = true;
      return {};
    }
    handed_ += piece->size();
    return *piece;
  }

 private:
  const ManifestSource& source_;
  const AllowanceCount& counted_;
  std::uint64_t handed_ = 0;
  bool ended_ = false;
};

}  // namespace zeft::detail
