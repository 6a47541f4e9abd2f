// Opening a package while watching its records arrive, so that work on them
// (verifying) can run beside the reading of a long manifest.
#pragma once

#include <filesystem>
#include <functional>

#include "zeft/reader.hpp"

namespace zeft::detail {

struct OpenObserver {
  // Once the footer and the key are known, before any record: `context`
  // holds the path, format, package id, data offset and content key.
  std::function<void(const OpenPackage& context)> ready;
  // Each record that passed its own checks, in manifest order, before the
  // manifest's tag and hash are checked: nothing done with it may count
  // unless the open succeeds.
  std::function<void(const FileRecord& record)> record;
  // The records so far count for nothing: the manifest is read again.
  std::function<void()> forget;
};

PackageResult<OpenPackage> open_package_observed(const std::filesystem::path& path, const OpenObserver& observer);

}  // namespace zeft::detail
