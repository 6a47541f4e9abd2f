/*
 * Pins the decoder's results and exact error texts, then uses the encoder to make larger inputs
 * for it. Only the table test compares against bytes written out by hand; the round trips show
 * just that encode and decode undo each other, so a mistake shared by both would pass there. The
 * random inputs come from fixed seeds, which makes a failing size or offset repeatable.
 */
#include "studio/base64/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace b64 = studio::base64;

namespace {

std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string random_bytes(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  // The cast keeps the low byte of each draw, so zero bytes and values above 127 occur too.
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace

TEST(Base64, StrictStandardFormAndItsFaults) {
  struct Case {
    const char* text;
    // nullopt means decoding must fail; an empty string is a success, as in the first row.
    std::optional<std::string> bytes;
    const char* error;
  };
  // In "aGl=" the symbol l has value 37, binary 100101. Two symbols and a third carry 18 bits for
  // two bytes, so its last two bits must be zero; here they are 01, whereas k (36) ends in 00 and
  // passes. Misplaced or surplus padding is reported at the first equals sign, hence offset 7 for
  // "aGVsbG8=====".
  const Case cases[] = {
      {"", std::string(), ""},
      {"aGVsbG8=", std::string("hello"), ""},
      {"aGVsbG8h", std::string("hello!"), ""},
      {"/+8=", std::string("\xff\xef"), ""},
      {"aGk", std::nullopt, "Invalid padding."},
      {"aGVsbG8=====", std::nullopt, "Invalid symbol 61, offset 7."},
      {"a", std::nullopt, "Invalid input length."},
      {"a!==", std::nullopt, "Invalid symbol 33, offset 1."},
      {"aG k=", std::nullopt, "Invalid symbol 32, offset 2."},
      {"aGl=", std::nullopt, "Invalid last symbol 108, offset 2."},
      {"aGk=aGk=", std::nullopt, "Invalid symbol 61, offset 3."},
      {"aGV$bG8=", std::nullopt, "Invalid symbol 36, offset 3."},
      {"====", std::nullopt, "Invalid symbol 61, offset 0."},
      {"aGVsbG8gd29ybGQ=", std::string("hello world"), ""},
      {"+/+/", std::string("\xFB\xFF\xBF"), ""},
      {"aGVsbG8", std::nullopt, "Invalid padding."},
      {"aG=k", std::nullopt, "Invalid symbol 61, offset 2."},
      {"aGVsbG8===", std::nullopt, "Invalid symbol 61, offset 7."},
  };
  for (const auto& c : cases) {
    auto r = b64::decode(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(as_text(*r), *c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

// Sizes around the vector kernel's 24-byte steps and its tail, none of them
// needing to be a multiple of three.
TEST(Base64, RoundTripsEverySizeAroundTheVectorSteps) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 400; ++n) {
    const std::string bytes = random_bytes(n, rng);
    auto r = b64::decode(b64::encode(bytes));
    ASSERT_TRUE(r.has_value()) << n;
    ASSERT_EQ(as_text(*r), bytes) << n;
    // The size must allow for padding: one byte encodes to four symbols, yet the answer has to be
    // 1, not 3.
    EXPECT_EQ(b64::decoded_size(b64::encode(bytes)), n);
  }
  const std::string big = random_bytes((1u << 20) + 1, rng);
  EXPECT_EQ(as_text(*b64::decode(b64::encode(big))), big);
}

// Every byte value outside the alphabet, at every place of a long text, is
// found and named at its offset: the vector classification must agree with
// the table.
TEST(Base64, EveryForeignByteIsNamedWhereverItStands) {
  std::mt19937 rng(11);
  // 300 divides by three, so the text has no padding and no unused bits, and swapping in another
  // alphabet symbol always leaves it valid.
  const std::string text = b64::encode(random_bytes(300, rng));  // 400 symbols
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    const bool valid = alphabet.find(static_cast<char>(c)) != std::string::npos;
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{31}, std::size_t{32}, std::size_t{97},
                           std::size_t{250}, std::size_t{395}}) {
      std::string bad = text;
      bad[at] = static_cast<char>(c);
      auto r = b64::decode(bad);
      if (valid) {
        EXPECT_TRUE(r.has_value()) << c << " at " << at;
      } else {
        ASSERT_FALSE(r.has_value()) << c << " at " << at;
        // The expected number is the unsigned value, so byte 0xFF must be named 255 even where
        // char is signed.
        EXPECT_EQ(r.error(), "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(at) + ".");
      }
    }
  }
}
