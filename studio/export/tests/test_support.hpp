/*
 * Gives each test a temporary folder that disappears with its owner, and small functions to fill
 * it, read it back, count its entries and encode bytes for the export commands.
 */
#pragma once
// Helpers shared by the export tests: scratch folders and small files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <platform/paths.hpp>

namespace export_test {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir() {
    auto dir = platform::make_temp_dir("qv-export-test-");
    EXPECT_TRUE(dir.has_value());
    path_ = dir.value_or(fs::path{});
  }
  ~ScratchDir() {
    std::error_code ec;
    // Errors go into ec and are ignored, since an exception leaving a destructor would end the
    // test program.
    fs::remove_all(path_, ec);
  }
  // A copy would delete the same folder while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& content, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The unsigned char casts keep bytes from 0x80 up from turning negative. Three bytes give four
    // 6-bit indexes: "<p>" is 0x3C703E, so 15, 7, 0, 62 and "PHA+".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += a[v & 63];
  }
  // One or two bytes may remain and are padded to four characters: "a" becomes "YQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += a[v >> 18], out += a[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += '=';
  }
  return out;
}

// Counts direct entries only. A missing or unreadable folder counts as 0.
inline std::size_t count_entries(const fs::path& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

}  // namespace export_test
