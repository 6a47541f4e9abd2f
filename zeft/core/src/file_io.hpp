// The package library's file access: plain descriptors with positioned
// reads, so that concurrent reads of one package never share a position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zeft/error.hpp"

namespace zeft::detail {

// "<what> <path>: <system text>" as an Io error.
PackageError io_error(std::string_view what, const std::filesystem::path& path, int err);
PackageError io_error(std::string_view what, int err);

// Exactly dest.size() bytes at offset of the descriptor; a short read is Io.
PackageResult<void> pread_exact(int fd, std::uint64_t offset, std::span<std::uint8_t> dest);

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Read-only. Anything but a regular file is refused at once (a FIFO or a
  // device would block the open or never end); a directory as EISDIR.
  static PackageResult<File> open_read(const std::filesystem::path& path);
  // The same, also answering the file's length from the one status call
  // that the directory check makes anyway (Io "cannot inspect file" when
  // that call fails, as size() would answer).
  static PackageResult<File> open_read(const std::filesystem::path& path, std::uint64_t& size);
  // Read-only, refusing links and anything but a regular file (a FIFO or a
  // device would block or never end); answers its length from the status
  // call that check makes anyway.
  static PackageResult<File> open_regular(const std::filesystem::path& path, std::uint64_t& size);
  // A new file (O_EXCL, no link followed) for writing.
  static PackageResult<File> create_new(const std::filesystem::path& path, unsigned mode);

  int fd() const { return fd_; }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }
  PackageResult<std::uint64_t> size() const;
  // Exactly dest.size() bytes at offset; a short read is Io.
  PackageResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> dest) const;
  // Reads from the current position until dest is full or the file ends.
  PackageResult<std::size_t> read_fill(std::span<std::uint8_t> dest);
  // The same, but also done at a read that comes back short once `enough`
  // bytes are in: a regular file reads short only at its end, so a file read
  // with one byte of room past its known length takes one read, not two.
  PackageResult<std::size_t> read_fill(std::span<std::uint8_t> dest, std::size_t enough);
  PackageResult<void> write_all(std::span<const std::uint8_t> data);
  PackageResult<void> sync();

 private:
  int fd_ = -1;
};

}  // namespace zeft::detail
