// VS_VERSIONINFO reader: fixed file info, string tables and translations.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "layout.hpp"

namespace platform::pe {

using namespace detail;

namespace {

// value and children are views into the resource bytes, which must outlive the block; key is a
// copy without its terminator.
struct Block {
  std::u16string key;
  std::span<const std::uint8_t> value;
  bool text = false;
  std::span<const std::uint8_t> children;
};

// One block at the start of `data` (4-byte aligned relative to the resource).
std::optional<Block> parse_block(std::span<const std::uint8_t> data, std::size_t& consumed) {
  // The header is three 16-bit words: total length, value length and type. A length below 6 or
  // beyond data is refused, so later reads can rely on block alone.
  if (data.size() < 6) return std::nullopt;
  const std::size_t length = le16(data, 0);
  const std::size_t value_length = le16(data, 2);
  const std::uint16_t type = le16(data, 4);
  if (length < 6 || length > data.size()) return std::nullopt;
  const auto block = data.first(length);
  Block b;
  std::size_t at = 6;
  for (;;) {
    if (at + 2 > block.size()) return std::nullopt;
    const char16_t c = static_cast<char16_t>(le16(block, at));
    at += 2;
    if (c == 0) break;
    b.key += c;
  }
  // The value starts on a 4-byte boundary after the key's terminator: a key of one unit ends at 6
  // + 4 = 10, so the value is at 12.
  at = align_up(at, 4);
  b.text = type == 1;
  // Text values count UTF-16 units; some writers count bytes, so stay inside the block.
  if (at > block.size()) at = block.size();
  const std::size_t value_bytes = std::min(b.text ? value_length * 2 : value_length, block.size() - at);
  b.value = block.subspan(at, value_bytes);
  at = std::min(align_up(at + value_bytes, 4), block.size());
  b.children = block.subspan(at);
  // This may exceed the data when the last block lacks padding, such as length 30 giving 32, so
  // callers compare before they skip ahead.
  consumed = align_up(length, 4);
  return b;
}

// Visits siblings until the bytes run out or one does not parse; those already visited still
// count. A parsed block has a length of at least 6, so consumed is at least 8 and the loop moves
// on.
template <typename F>
void for_each_child(std::span<const std::uint8_t> children, F&& visit) {
  while (!children.empty()) {
    std::size_t consumed = 0;
    auto block = parse_block(children, consumed);
    if (!block) return;
    visit(*block);
    if (consumed >= children.size()) return;
    children = children.subspan(consumed);
  }
}

// Stops at the first zero unit or at the end of the value; an odd last byte is ignored.
std::string text_value(std::span<const std::uint8_t> value) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(le16(value, i));
    if (c == 0) break;
    s += c;
  }
  return utf16_to_utf8(s);
}

std::string lower(std::string s) {
  // The unsigned char parameter matters, because tolower is undefined for negative values other
  // than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Gives nothing unless the root block parses and has the expected key. If the fixed info is
// absent, the strings and translations are still collected.
std::optional<VersionInfo> parse_version(std::span<const std::uint8_t> data) {
  std::size_t consumed = 0;
  auto root = parse_block(data, consumed);
  if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;
  VersionInfo info;
  if (root->value.size() >= 52 && le32(root->value, 0) == 0xFEEF04BDu) {
    // A version is two 32-bit words, the high one first: 0x00010002 and 0x00030004 become 1, 2, 3,
    // 4.
    auto quad = [&](std::size_t at) {
      const std::uint32_t ms = le32(root->value, at), ls = le32(root->value, at + 4);
      return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                                          static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
    };
    info.file_version = quad(8);
    info.product_version = quad(16);
  }
  for_each_child(root->children, [&](const Block& group) {
    if (group.key == u"StringFileInfo") {
      for_each_child(group.children, [&](const Block& table) {
        VersionStringTable t{lower(utf16_to_utf8(table.key)), {}};
        for_each_child(table.children, [&](const Block& entry) {
          t.values.emplace_back(utf16_to_utf8(entry.key), text_value(entry.value));
        });
        info.string_tables.push_back(std::move(t));
      });
    } else if (group.key == u"VarFileInfo") {
      for_each_child(group.children, [&](const Block& var) {
        if (var.key != u"Translation") return;
        // Each translation keeps the language in the low half and the codepage in the high half,
        // so 0x409 with 1200 reads as 0x04B00409.
        for (std::size_t i = 0; i + 3 < var.value.size(); i += 4) info.translations.push_back(le32(var.value, i));
      });
    }
  });
  return info;
}

}  // namespace

// Looks for a FileVersion string in the table of the first translation, then under three fixed
// keys, then in the first table. The result is empty when none has one; the numeric file_version
// is not used as a substitute.
std::string VersionInfo::file_version_text() const {
  auto lookup = [&](const std::string& key) -> std::optional<std::string> {
    for (const auto& table : string_tables) {
      if (table.key != key) continue;
      for (const auto& [name, value] : table.values)
        if (name == "FileVersion") return value;
    }
    return std::nullopt;
  };
  std::vector<std::string> keys;
  if (!translations.empty()) {
    char key[9];
    // Table keys put the language first, so the halves are swapped: 0x04B00409 becomes "040904b0".
    // Lower-case digits match the keys as parse_version stored them, and eight digits plus the
    // terminator fill the buffer.
    std::snprintf(key, sizeof key, "%04x%04x", translations[0] & 0xFFFF, translations[0] >> 16);
    keys.emplace_back(key);
  }
  for (const char* k : {"040904b0", "040904e4", "04090000"}) keys.emplace_back(k);
  for (const auto& k : keys)
    if (auto v = lookup(k)) return *v;
  if (!string_tables.empty())
    if (auto v = lookup(string_tables.front().key)) return *v;
  return {};
}

// The first version resource decides. An empty optional stands for no such resource or one that
// does not parse, while a malformed image is an error.
std::expected<std::optional<VersionInfo>, PeError> read_version_info(std::span<const std::uint8_t> image) {
  auto resources = read_resources(image);
  if (!resources) return std::unexpected(resources.error());
  for (const auto& r : *resources) {
    if (r.type == ResourceId{kRtVersion}) return parse_version(r.data);
  }
  return std::optional<VersionInfo>{};
}

// A readable image without a version string gives an empty string, not an error.
std::expected<std::string, std::string> read_file_version(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + file.string());
  const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto info = read_version_info(image);
  if (!info) return std::unexpected(info.error().detail);
  return *info ? (*info)->file_version_text() : std::string{};
}

}  // namespace platform::pe
