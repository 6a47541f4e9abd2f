/*
 * Opens, reads, writes and syncs files through POSIX descriptors, reporting failures as Io errors
 * with the system's text. Each open function wraps the new descriptor in a File at once, so later
 * error returns close it. Positioned reads leave the file position alone, whereas read_fill and
 * write_all advance it. Transfers loop because one system call may move fewer bytes than asked,
 * and calls interrupted by a signal are repeated.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace zeft::detail {

// The error number is a parameter, so it is taken at the failing call, before building the text
// can change errno.
PackageError io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return PackageError::io(std::string(what) + " " + path.string() + ": " + std::system_category().message(err));
}

PackageError io_error(std::string_view what, int err) {
  return PackageError::io(std::string(what) + ": " + std::system_category().message(err));
}

File& File::operator=(File&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Opens for reading without waiting: a FIFO or a device given as a package
// would block the open (or the first read) until some other process acts.
// Anything but a regular file is refused; a directory with its usual text.
PackageResult<File> open_plain_file(const std::filesystem::path& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(io_error("cannot open", path, errno));
  // Ownership starts here, so each return below closes the descriptor.
  File file(fd);
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error("cannot inspect file", errno));
  // A directory opens but fails at the first read, where no path is known.
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_error("cannot open", path, EISDIR));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(PackageError::io("cannot open " + path.string() + ": not a regular file"));
  // The flag was needed only for the open. The current flags are read first so that clearing this
  // one leaves the others as they are.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(io_error("cannot configure", path, errno));
  }
  return file;
}

}  // namespace

PackageResult<File> File::open_read(const std::filesystem::path& path) {
  struct stat st{};
  return open_plain_file(path, st);
}

PackageResult<File> File::open_read(const std::filesystem::path& path, std::uint64_t& size) {
  struct stat st{};
  auto file = open_plain_file(path, st);
  // On failure size keeps the caller's old value.
  if (file) size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

PackageResult<File> File::open_regular(const std::filesystem::path& path, std::uint64_t& size) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO swapped in after the walk.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(io_error("cannot open", path, errno));
  File file(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error("cannot inspect", path, errno));
  // The check is made on the open descriptor, not the path, so it holds for the very file that
  // will be read. O_NOFOLLOW refuses a link only as the last part of the path; links in parent
  // directories are still followed.
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(PackageError::io("not a regular file: " + path.string()));
  }
  size = static_cast<std::uint64_t>(st.st_size);
  // Reads of a regular file ignore O_NONBLOCK, so it stays set: clearing it
  // cost two system calls per file on trees of many small files.
  return file;
}

PackageResult<File> File::create_new(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL makes an existing file an error instead of overwriting it. The process umask still
  // applies to mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(io_error("cannot create", path, errno));
  return File(fd);
}

PackageResult<std::uint64_t> File::size() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return std::unexpected(io_error("cannot inspect file", errno));
  return static_cast<std::uint64_t>(st.st_size);
}

PackageResult<void> File::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> dest) const {
  return pread_exact(fd_, offset, dest);
}

PackageResult<void> pread_exact(int fd, std::uint64_t offset, std::span<std::uint8_t> dest) {
  std::size_t done = 0;
  while (done < dest.size()) {
    const std::uint64_t at = offset + done;
    // The first test catches the sum wrapping past 64 bits, the second an offset that would turn
    // negative as a signed off_t. Both get the same error as reading past the end.
    if (at < offset || at > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(PackageError::io("failed to fill whole buffer"));
    }
    // Each round continues where the last one stopped: for 100 bytes at offset 10, a first read of
    // 60 is followed by one for 40 at offset 70.
    const ssize_t n = ::pread(fd, dest.data() + done, dest.size() - done, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read failed", errno));
    }
    // Zero means the end of the file, so repeating the read would loop without progress.
    if (n == 0) return std::unexpected(PackageError::io("failed to fill whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// With enough equal to the full size, a short read never ends the loop early; only a full buffer,
// the end of the file or an error does.
PackageResult<std::size_t> File::read_fill(std::span<std::uint8_t> dest) { return read_fill(dest, dest.size()); }

PackageResult<std::size_t> File::read_fill(std::span<std::uint8_t> dest, std::size_t enough) {
  std::size_t done = 0;
  while (done < dest.size()) {
    const std::size_t asked = dest.size() - done;
    const ssize_t n = ::read(fd_, dest.data() + done, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read failed", errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    // For a file known to hold 1000 bytes, pass room for 1001 and enough as 1000. The read returns
    // 1000, which is short and sufficient, so no second call is made to find the end. A return of
    // 1001 shows that the file has grown.
    if (static_cast<std::size_t>(n) < asked && done >= enough) break;
  }
  return done;
}

// On an error some of the data may already be in the file, and how much is not reported.
PackageResult<void> File::write_all(std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("write failed", errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

PackageResult<void> File::sync() {
  // A successful write may still sit in the system's cache; fsync waits until it is passed to the
  // storage device.
  if (::fsync(fd_) != 0) return std::unexpected(io_error("flush failed", errno));
  return {};
}

}  // namespace zeft::detail
