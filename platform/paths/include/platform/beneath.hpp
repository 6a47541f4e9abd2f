#pragma once
// Opening files beneath a root folder in one step, so that a link swapped in
// between a check and the open cannot lead out of the root. Every lookup
// starts from the root's descriptor: the kernel's openat2 with
// RESOLVE_BENEATH (links are followed only while they stay beneath the root),
// else a walk of one O_NOFOLLOW open per component (no link is followed).
#include <expected>
#include <filesystem>

namespace platform {

// An owned descriptor; closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens `relative` beneath the folder `root` with the open(2) `flags` (and
// `mode` when creating). `relative` must be relative and hold no "..";
// errors are errno values (EXDEV or ELOOP for a way out of the root).
std::expected<Fd, int> open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, int flags,
                                    unsigned mode = 0);

// The folder `relative` beneath `root` as a descriptor for the *at calls,
// creating missing folders on the way when `create` is set. An empty
// `relative` is the root itself.
std::expected<Fd, int> open_dir_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                        bool create);

// Testing seam: false makes both calls take the per-component walk.
void set_openat2_enabled(bool enabled);

}  // namespace platform
