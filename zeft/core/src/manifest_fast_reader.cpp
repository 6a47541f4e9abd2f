// The fast manifest reader: the compact text the writer makes, read straight
// into parser events without the generic reader's general machinery.
#include "manifest_fast_reader.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zeft::detail {
namespace {

// Reads the text by recursive descent. value(), object() and array() return false with result_
// already set, so their callers just pass it on; the smaller steps, such as expect(), number() and
// string(), return a bare false that the caller turns into give_up().
class FastReader {
 public:
  using Outcome = FastReadOutcome;

  FastReader(PieceFeed& feed, nlohmann::json_sax<nlohmann::json>& sax) : feed_(feed), sax_(sax) {}

  Outcome run() {
    // An empty text is left to the generic reader, which words the error.
    if (!fill()) return feed_.error ? Outcome::Stopped : Outcome::GaveUp;
    if (*at_ == 0xEF) return Outcome::GaveUp;  // a byte-order mark
    if (!value()) return result_;
    skip_space();
    // A failed feed also leaves at_ equal to end_, so without this test a text cut short would
    // count as Done.
    if (feed_.error) return Outcome::Stopped;
    return at_ == end_ ? Outcome::Done : Outcome::GaveUp;
  }

 private:
  PieceFeed& feed_;
  nlohmann::json_sax<nlohmann::json>& sax_;
  const std::uint8_t* at_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  Outcome result_ = Outcome::GaveUp;
  // Holds each key and string in turn. The receiver gets it by reference and may move it away;
  // string() clears it before reuse.
  std::string text_;
  std::size_t depth_ = 0;

  // Makes at_ point at a byte; false at the end of the text.
  bool fill() {
    while (at_ == end_) {
      const auto piece = feed_.next();
      if (piece.empty()) return false;
      at_ = piece.data();
      end_ = at_ + piece.size();
    }
    return true;
  }
  // A failed feed makes fill() return false just as the end of the text does, but it is not a
  // matter for the generic reader, so it counts as Stopped.
  bool give_up() {
    result_ = feed_.error ? Outcome::Stopped : Outcome::GaveUp;
    return false;
  }
  bool stopped() {
    result_ = Outcome::Stopped;
    return false;
  }
  bool event(bool ok) { return ok || stopped(); }

  void skip_space() {
    while (fill() && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  // The next byte after white space, not taken; false at the end.
  bool peek(std::uint8_t& c) {
    skip_space();
    if (!fill()) return false;
    c = *at_;
    return true;
  }
  bool expect(char wanted) {
    std::uint8_t c = 0;
    if (!peek(c) || c != static_cast<std::uint8_t>(wanted)) return false;
    ++at_;
    return true;
  }
  bool literal(std::string_view word) {
    // fill() runs for each letter because a word can be split between two pieces.
    for (char ch : word) {
      if (!fill() || *at_ != static_cast<std::uint8_t>(ch)) return false;
      ++at_;
    }
    // A literal runs on into letters only in malformed text.
    return !fill() || !std::isalnum(*at_);
  }

  bool value() {
    std::uint8_t c = 0;
    if (!peek(c)) return give_up();
    switch (c) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        ++at_;
        if (!string()) return give_up();
        return event(sax_.string(text_));
      }
      case 't':
        return literal("true") ? event(sax_.boolean(true)) : give_up();
      case 'f':
        return literal("false") ? event(sax_.boolean(false)) : give_up();
      case 'n':
        return literal("null") ? event(sax_.null()) : give_up();
      default:
        // A minus sign ends in giving up, and the generic reader then reports the negative number
        // to the builder.
        if (c >= '0' && c <= '9') {
          std::uint64_t n = 0;
          if (!number(n)) return give_up();
          return event(sax_.number_unsigned(n));
        }
        return give_up();
    }
  }

  bool object() {
    ++at_;
    // The generic reader bounds its own nesting far deeper than any record
    // builder allows; past that the builder has failed already.
    if (++depth_ > 512) return give_up();
    if (!event(sax_.start_object(static_cast<std::size_t>(-1)))) return false;
    std::uint8_t c = 0;
    if (!peek(c)) return give_up();
    if (c == '}') {
      ++at_;
      --depth_;
      return event(sax_.end_object());
    }
    while (true) {
      // After a comma another key must follow, so {"a":1,} gives up at the closing brace.
      if (!expect('"') || !string()) return give_up();
      if (!event(sax_.key(text_))) return false;
      if (!expect(':')) return give_up();
      if (!value()) return false;
      if (!peek(c)) return give_up();
      ++at_;
      if (c == '}') break;
      if (c != ',') return give_up();
    }
    --depth_;
    return event(sax_.end_object());
  }

  bool array() {
    ++at_;
    if (++depth_ > 512) return give_up();
    if (!event(sax_.start_array(static_cast<std::size_t>(-1)))) return false;
    std::uint8_t c = 0;
    if (!peek(c)) return give_up();
    if (c == ']') {
      ++at_;
      --depth_;
      return event(sax_.end_array());
    }
    while (true) {
      // value() refuses a closing bracket, so [1,] gives up after its comma.
      if (!value()) return false;
      if (!peek(c)) return give_up();
      ++at_;
      if (c == ']') break;
      if (c != ',') return give_up();
    }
    --depth_;
    return event(sax_.end_array());
  }

  // A plain non-negative integer that fits 64 bits; anything else (a sign,
  // a fraction, an exponent, a leading zero, more digits) is for the generic reader.
  bool number(std::uint64_t& n) {
    const bool zero = *at_ == '0';
    std::size_t digits = 0;
    while (fill() && *at_ >= '0' && *at_ <= '9') {
      // 18446744073709551615 still fits; with a last digit of 6 the addition overflows and the
      // text goes to the generic reader.
      if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<unsigned>(*at_ - '0'), &n)) {
        return false;
      }
      ++at_;
      ++digits;
    }
    // A lone 0 has one digit and passes; 07 has two and does not.
    if (zero && digits > 1) return false;
    return !fill() || (*at_ != '.' && *at_ != 'e' && *at_ != 'E');
  }

  // The rest of a string after its opening quote, into text_.
  bool string() {
    text_.clear();
    while (true) {
      if (!fill()) return false;
      // Plain bytes in a run, the common case.
      const std::uint8_t* run = at_;
      while (at_ != end_ && *at_ >= 0x20 && *at_ < 0x80 && *at_ != '"' && *at_ != '\\') ++at_;
      text_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at_ - run));
      // The piece ended inside the string; the run so far is in text_, and the loop goes on with
      // the next piece.
      if (at_ == end_) continue;
      const std::uint8_t c = *at_++;
      if (c == '"') return true;
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20 || !utf8(c)) {
        return false;
      }
    }
  }

  bool escape() {
    if (!fill()) return false;
    const std::uint8_t c = *at_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        text_ += static_cast<char>(c);
        return true;
      case 'b':
        text_ += '\b';
        return true;
      case 'f':
        text_ += '\f';
        return true;
      case 'n':
        text_ += '\n';
        return true;
      case 'r':
        text_ += '\r';
        return true;
      case 't':
        text_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    // A low surrogate with no high one before it is no character.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      // A high surrogate needs a second escape right after it. D83D and DE00 give 0x10000 + (0x3D
      // << 10) + 0x200 = 0x1F600.
      if (!fill() || *at_++ != '\\' || !fill() || *at_++ != 'u' || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    put_code_point(cp);
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (!fill()) return false;
      const std::uint8_t c = *at_++;
      std::uint32_t v = 0;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else {
        return false;
      }
      out = out * 16 + v;
    }
    return true;
  }

  // Writes the UTF-8 form: the top bits in the first byte, then six bits in each byte after it.
  // 0xE9 becomes 0xC3 0xA9, from 0xC0 | 3 and 0x80 | 0x29. Surrogates do not come here, because
  // escape() has refused or joined them.
  void put_code_point(std::uint32_t cp) {
    if (cp < 0x80) {
      text_ += static_cast<char>(cp);
    } else if (cp < 0x800) {
      text_ += static_cast<char>(0xC0 | (cp >> 6));
      text_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      text_ += static_cast<char>(0xE0 | (cp >> 12));
      text_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      text_ += static_cast<char>(0xF0 | (cp >> 18));
      text_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      text_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A multi-byte sequence that starts with `lead` (already taken), well
  // formed as Unicode defines it, into text_.
  bool utf8(std::uint8_t lead) {
    std::size_t more = 0;
    // These bounds are narrowed for the second byte alone, after certain leads. C0, C1 and F5
    // upward are refused as leads.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      // Below A0 the character would fit in two bytes.
      if (lead == 0xE0) low = 0xA0;
      // Above 9F this would be a surrogate.
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      // Below 90 the character would fit in three bytes.
      if (lead == 0xF0) low = 0x90;
      // Above 8F it would pass U+10FFFF.
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    text_ += static_cast<char>(lead);
    for (std::size_t i = 0; i < more; ++i) {
      if (!fill()) return false;
      const std::uint8_t c = *at_++;
      if (c < low || c > high) return false;
      // From the third byte on, the whole range of continuation bytes is allowed.
      low = 0x80;
      high = 0xBF;
      text_ += static_cast<char>(c);
    }
    return true;
  }
};

}  // namespace

// The reader lasts for this call only; the details of a failure stay in feed and events, where the
// caller looks for them.
FastReadOutcome read_manifest_fast(PieceFeed& feed, nlohmann::json_sax<nlohmann::json>& events) {
  return FastReader(feed, events).run();
}

}  // namespace zeft::detail
