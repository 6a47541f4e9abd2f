#include "studio/dispatcher/arguments_text.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace studio {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when every byte is printable ASCII other than the backslash: such a
// string's JSON text is its value. Eight bytes per step.
bool plain_ascii(const char* p, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t bad = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t below_space = (w - ones * 0x20) & ~w;  // high bit set where a byte < 0x20 (or >= 0x80)
    const std::uint64_t x = w ^ (ones * 0x5c);
    const std::uint64_t backslash = (x - ones) & ~x;  // high bit set where a byte == '\\'
    bad |= w | below_space | backslash;
  }
  if (bad & highs) return false;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x80 || c == '\\') return false;
  }
  return true;
}

class FlatReader {
 public:
  explicit FlatReader(std::string_view t) : t_(t) {}

  std::optional<Json> read() {
    Json object = Json::object();
    skip();
    if (!take('{')) return std::nullopt;
    skip();
    if (!take('}')) {
      for (;;) {
        auto key = string_value();
        if (!key) return std::nullopt;
        skip();
        if (!take(':')) return std::nullopt;
        skip();
        std::optional<Json> value;
        if (at('"')) {
          auto s = string_value();
          if (s) value = Json(std::string(*s));
        } else if (at('[')) {
          value = string_list();
        } else {
          value = scalar();
        }
        if (!value) return std::nullopt;
        object[std::string(*key)] = std::move(*value);  // a repeated key keeps its place, last value wins
        skip();
        if (take(',')) {
          skip();
          continue;
        }
        if (take('}')) break;
        return std::nullopt;
      }
    }
    skip();
    if (i_ != t_.size()) return std::nullopt;
    return object;
  }

 private:
  void skip() {
    while (i_ < t_.size() && is_ws(t_[i_])) ++i_;
  }
  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  std::optional<std::string_view> string_value() {
    if (!take('"')) return std::nullopt;
    const void* end = std::memchr(t_.data() + i_, '"', t_.size() - i_);
    if (end == nullptr) return std::nullopt;
    const std::size_t n = static_cast<const char*>(end) - (t_.data() + i_);
    if (!plain_ascii(t_.data() + i_, n)) return std::nullopt;
    const std::string_view s = t_.substr(i_, n);
    i_ += n + 1;
    return s;
  }
  // A list of plain strings (a batch of export writes); any other element
  // sends the whole text to the general reader.
  std::optional<Json> string_list() {
    if (!take('[')) return std::nullopt;
    Json list = Json::array();
    skip();
    if (take(']')) return list;
    for (;;) {
      auto s = string_value();
      if (!s) return std::nullopt;
      list.push_back(std::string(*s));
      skip();
      if (take(',')) {
        skip();
        continue;
      }
      if (take(']')) return list;
      return std::nullopt;
    }
  }
  // true, false, null or a number, read by the general reader.
  std::optional<Json> scalar() {
    const std::size_t start = i_;
    while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && !is_ws(t_[i_])) {
      if (t_[i_] == '[' || t_[i_] == '{' || t_[i_] == '"') return std::nullopt;
      ++i_;
    }
    if (i_ == start) return std::nullopt;
    Json v = Json::parse(t_.substr(start, i_ - start), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

Json parse_arguments_text(std::string_view text) {
  if (auto flat = FlatReader(text).read()) return std::move(*flat);
  Json parsed = Json::parse(text, nullptr, false);
  return parsed.is_discarded() ? Json::object() : std::move(parsed);
}

}  // namespace studio
