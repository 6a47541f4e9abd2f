#pragma once
// The binary body of `zeft_export_write_frames`: one export session's batch of
// files as raw bytes, so that pages hand their files over without base64 or
// JSON. Layout (integers are unsigned 32-bit little-endian):
//   "QVW1" | session length | session (UTF-8) | file count |
//   per file: path length | path (UTF-8) | data length | data
// Nothing may follow the last file.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace studio::exporting {

inline constexpr std::string_view kWriteFramesMagic = "QVW1";
inline constexpr const char* kWriteFramesMalformedMessage = "导出文件批次数据不完整或格式错误。";

struct FrameFile {
  std::string path;
  std::span<const std::uint8_t> data;  // a view into the body
};

struct WriteFrames {
  std::string session;
  std::vector<FrameFile> files;
};

// Reads a body; lengths are checked against what is left before anything is
// taken, so truncated or inflated input is refused, never read past. A body
// with more than `max_files` files or `max_bytes` of file data answers
// `too_large_text`.
std::expected<WriteFrames, std::string> parse_write_frames(std::span<const std::uint8_t> body, std::size_t max_files,
                                                           std::size_t max_bytes, std::string_view too_large_text);

// The body for `session` and `files` (tests and tools; the pages build it themselves).
std::vector<std::uint8_t> encode_write_frames(std::string_view session,
                                              std::span<const std::pair<std::string, std::string>> files);

}  // namespace studio::exporting
