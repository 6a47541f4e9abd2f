/*
 * Builds package errors and turns them into text. Each factory pairs a kind with a detail string,
 * which stays empty for the kinds whose message is fixed. message() gives the full sentence for
 * people, while kind_name() gives just the bare name of the kind.
 */
#include "zeft/error.hpp"

#include <utility>

namespace zeft {

PackageError PackageError::io(std::string detail) { return {PackageErrorKind::Io, std::move(detail)}; }
PackageError PackageError::json(std::string detail) { return {PackageErrorKind::Json, std::move(detail)}; }
PackageError PackageError::invalid(std::string message) { return {PackageErrorKind::Invalid, std::move(message)}; }
PackageError PackageError::integrity() { return {PackageErrorKind::Integrity, {}}; }
PackageError PackageError::authentication() { return {PackageErrorKind::Authentication, {}}; }
PackageError PackageError::unsafe_path(std::string path) { return {PackageErrorKind::UnsafePath, std::move(path)}; }
PackageError PackageError::missing_entry() { return {PackageErrorKind::MissingEntry, {}}; }

// Integrity, Authentication and MissingEntry return fixed sentences and ignore detail, so text
// stored there would not be shown. The switch has no default, which lets a compiler warn when a
// new kind is left out.
std::string PackageError::message() const {
  switch (kind) {
    case PackageErrorKind::Io:
      return "I/O error: " + detail;
    case PackageErrorKind::Json:
      return "JSON error: " + detail;
    case PackageErrorKind::Invalid:
      return "invalid ZEFT package: " + detail;
    case PackageErrorKind::Integrity:
      return "encrypted package integrity check failed";
    case PackageErrorKind::Authentication:
      return "encrypted package authentication failed";
    case PackageErrorKind::UnsafePath:
      return "unsafe input path: " + detail;
    case PackageErrorKind::MissingEntry:
      return "missing required entry file: index.html";
  }
  // Reached only when kind holds a value without a case above.
  return {};
}

std::string_view kind_name(PackageErrorKind kind) {
  switch (kind) {
    case PackageErrorKind::Io:
      return "Io";
    case PackageErrorKind::Json:
      return "Json";
    case PackageErrorKind::Invalid:
      return "Invalid";
    case PackageErrorKind::Integrity:
      return "Integrity";
    case PackageErrorKind::Authentication:
      return "Authentication";
    case PackageErrorKind::UnsafePath:
      return "UnsafePath";
    case PackageErrorKind::MissingEntry:
      return "MissingEntry";
  }
  // A visible placeholder, unlike the empty text that message() returns in the same situation.
  return "?";
}

}  // namespace zeft
