/*
 * Reads and writes a binary batch of files for one session. The layout is the magic, the session
 * text, a file count, then a path and the data for each file, with every length and the count as
 * four little-endian bytes. The parser gives back data as views into the body, so the body must
 * outlive the WriteFrames; session and paths are copied.
 */
#include "studio/export/write_frames.hpp"

#include <utility>

namespace studio::exporting {
namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
  bool u32(std::uint32_t& out) {
    if (left() < 4) return false;
    const std::uint8_t* p = body_.data() + at_;
    out = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    at_ += 4;
    return true;
  }
  bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    // Comparing n with what is left, not adding it to at_, cannot overflow, and at_ stays within
    // the body.
    if (left() < n) return false;
    out = body_.subspan(at_, n);
    at_ += n;
    return true;
  }
  bool text(std::string& out) {
    std::uint32_t n = 0;
    std::span<const std::uint8_t> raw;
    // When the length reads but the text does not fit, at_ has already moved by 4, so the parser
    // gives up after a failed read.
    if (!u32(n) || !bytes(n, raw)) return false;
    out.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
    return true;
  }
  std::size_t left() const { return body_.size() - at_; }

 private:
  std::span<const std::uint8_t> body_;
  std::size_t at_ = 0;
};

void put_u32(std::vector<std::uint8_t>& out, std::size_t v) {
  // The low byte goes first to match Reader::u32: 513 is written as 01 02 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::expected<WriteFrames, std::string> parse_write_frames(std::span<const std::uint8_t> body, std::size_t max_files,
                                                           std::size_t max_bytes, std::string_view too_large_text) {
  const auto malformed = [] { return std::unexpected(std::string(kWriteFramesMalformedMessage)); };
  Reader in(body);
  std::span<const std::uint8_t> magic;
  if (!in.bytes(kWriteFramesMagic.size(), magic) ||
      std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kWriteFramesMagic)
    return malformed();
  WriteFrames out;
  std::uint32_t count = 0;
  if (!in.text(out.session) || !in.u32(count)) return malformed();
  // This comes before the check against the body size, so a count over the limit gets the caller's
  // text and not the malformed one.
  if (count > max_files) return std::unexpected(std::string(too_large_text));
  // Every file needs at least its two lengths: a count the body cannot hold is refused before any allocation.
  if (count > in.left() / 8) return malformed();
  out.files.reserve(count);
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    FrameFile file;
    std::uint32_t size = 0;
    if (!in.text(file.path) || !in.u32(size)) return malformed();
    // The announced size counts before its bytes are read, so an oversized file is reported as too
    // large even when the body is cut short.
    total += size;
    if (total > max_bytes) return std::unexpected(std::string(too_large_text));
    if (!in.bytes(size, file.data)) return malformed();
    out.files.push_back(std::move(file));
  }
  // Bytes left over after the last file make the whole body malformed.
  if (in.left() != 0) return malformed();
  return out;
}

std::vector<std::uint8_t> encode_write_frames(std::string_view session,
                                              std::span<const std::pair<std::string, std::string>> files) {
  std::vector<std::uint8_t> out(kWriteFramesMagic.begin(), kWriteFramesMagic.end());
  const auto put_text = [&](std::string_view s) {
    put_u32(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
  };
  put_text(session);
  put_u32(out, files.size());
  for (const auto& [path, data] : files) {
    put_text(path);
    put_text(data);
  }
  return out;
}

}  // namespace studio::exporting
