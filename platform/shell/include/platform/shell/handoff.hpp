#pragma once
// The message a second start of the studio sends to the running one:
// tag 1542 and the bytes "<working folder>|<arg0>|<arg1>…" followed by one NUL.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::shell {

inline constexpr std::uint32_t kHandoffTag = 1542;

struct Handoff {
  std::string working_dir;
  std::vector<std::string> args;  // the sender's program path first
};

std::vector<std::uint8_t> encode_handoff(const Handoff& handoff);

// Nothing for another tag. Text up to the first NUL, invalid UTF-8 replaced by
// U+FFFD, split at every "|" (no escaping: a "|" inside an argument splits it).
std::optional<Handoff> decode_handoff(std::uint32_t tag, std::span<const std::uint8_t> bytes);

// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform::shell
