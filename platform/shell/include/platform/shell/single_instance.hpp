#pragma once
// Single instance: a per-user 0700 folder holds a lock file (held by the running
// studio) and a Unix socket on which it receives hand-off messages. The socket
// peer's user is checked before a message is read.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/handoff.hpp"

namespace platform::shell {

// $XDG_RUNTIME_DIR/<identifier> else ~/.cache/<identifier>; created 0700 and
// checked to be a real folder owned by this user.
std::expected<std::filesystem::path, std::string> single_instance_dir(const std::string& identifier);

class SingleInstance {
 public:
  enum class Role {
    Primary,     // this start runs the studio and listens
    HandedOver,  // a running studio took the message: end with status 0
    Ordinary,    // another start holds the lock but cannot be reached: run on
  };

  // Takes the lock or, failing that, sends `handoff` to the running studio.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> start(const std::string& identifier,
                                                                           const Handoff& handoff);
  ~SingleInstance();

  Role role() const { return role_; }
  // Primary only: serves hand-off messages on the main loop; `on_message` runs
  // on the main thread once per message from this user.
  void listen(std::function<void(Handoff)> on_message);

 private:
  SingleInstance() = default;
  static int on_ready(int fd, unsigned condition, void* self);
  Role role_ = Role::Ordinary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::filesystem::path socket_path_;
  std::function<void(Handoff)> on_message_;
};

}  // namespace platform::shell
