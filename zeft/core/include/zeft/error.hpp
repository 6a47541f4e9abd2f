// Error values of the package library: one kind per failure class, each with
// its fixed English display text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zeft {

enum class PackageErrorKind {
  Io,              // carries the system's I/O error text
  Json,            // carries the JSON reader's or writer's description
  Invalid,         // carries a message text
  Integrity,       // carries nothing
  Authentication,  // carries nothing
  UnsafePath,      // carries the offending path text
  MissingEntry,    // carries nothing
};

struct PackageError {
  PackageErrorKind kind = PackageErrorKind::Io;
  // What the kind carries (empty for the kinds that carry nothing).
  std::string detail;

  static PackageError io(std::string detail);
  static PackageError json(std::string detail);
  static PackageError invalid(std::string message);
  static PackageError integrity();
  static PackageError authentication();
  static PackageError unsafe_path(std::string path);
  static PackageError missing_entry();

  // The display text, for example "invalid ZEFT package: footer magic not found".
  std::string message() const;

  bool operator==(const PackageError&) const = default;
};

std::string_view kind_name(PackageErrorKind kind);

template <class T>
using PackageResult = std::expected<T, PackageError>;

}  // namespace zeft
