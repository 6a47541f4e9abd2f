/*
 * Tests the package format at the byte level: the 160-byte footer, the bounds of the regions it
 * names, the wrapping of the content key, the associated data and the error texts. The footer
 * tests start from one valid sample and change bytes or fields in a fresh copy, so a rejection can
 * be traced to that change. Fixed offsets pin the layout, which a round trip alone would not do.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.hpp"

namespace zeft {
namespace {

using test::Bytes;

// Neighbouring fields get different values, so a swapped or shifted field shows up in the encoded
// bytes. The offsets describe no real file, which is why RegionChecks overwrites all four region
// fields before it checks them.
PackageFooter sample_footer() {
  PackageFooter f;
  f.version = 2;
  f.footer_len = 160;
  f.data_offset = 0x0102030405060708ull;
  f.data_len = 2;
  f.manifest_offset = 3;
  f.manifest_len = 4;
  for (std::size_t i = 0; i < 16; ++i) f.package_id[i] = static_cast<std::uint8_t>(i + 1);
  f.key_nonce.fill(0x11);
  f.wrapped_key.fill(0x22);
  f.manifest_hash.fill(0x33);
  return f;
}

TEST(Footer, EncodesLittleEndianAndParsesBack) {
  const auto bytes = encode_footer(sample_footer());
  // memcmp takes in the two zero bytes at the end of the magic, where a string compare would stop
  // early.
  EXPECT_EQ(std::memcmp(bytes.data(), "ZEFTv1\0\0", 8), 0);
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(bytes[10], 160);
  EXPECT_EQ(bytes[12], 0x08);  // low byte first
  EXPECT_EQ(bytes[19], 0x01);
  // Three more 8-byte integers fill bytes 20 to 43, so the package id starts here with its first
  // value, 1.
  EXPECT_EQ(bytes[44], 1);
  EXPECT_EQ(bytes[60], 0x11);
  EXPECT_EQ(bytes[72], 0x22);
  EXPECT_EQ(bytes[120], 0x33);
  for (std::size_t i = 152; i < 160; ++i) EXPECT_EQ(bytes[i], 0);
  auto parsed = parse_footer(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, sample_footer());
}

TEST(Footer, ParseRejects) {
  struct Case {
    std::size_t at;
    std::uint8_t value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, 'X', "invalid ZEFT package: footer magic not found"},
      {7, 1, "invalid ZEFT package: footer magic not found"},  // the zero bytes belong to the magic
      {8, 3, "invalid ZEFT package: unsupported footer version"},
      {8, 0, "invalid ZEFT package: unsupported footer version"},
      {10, 128, "invalid ZEFT package: unsupported footer version"},
  };
  // A wrong footer length is reported with the same text as a wrong version, as the last case
  // shows.
  for (const Case& c : cases) {
    auto bytes = encode_footer(sample_footer());
    bytes[c.at] = c.value;
    auto r = parse_footer(bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.text);
  }
  auto reserved = encode_footer(sample_footer());
  reserved[155] = 0xEE;  // never read
  EXPECT_TRUE(parse_footer(reserved).has_value());
}

TEST(Footer, RegionChecks) {
  struct Case {
    std::uint64_t data_offset, data_len, manifest_offset, manifest_len, file_len;
    std::string error;  // empty: accepted
  };
  const std::uint64_t max = ~0ull;
  // In the accepted case the data ends at 10 + 20 = 30, just where the manifest starts, and the
  // manifest ends at 70. A file length of 69 is one byte short, and a manifest at 29 overlaps the
  // data. The max cases make offset plus length wrap past 64 bits, which must not pass as a small
  // end.
  const std::vector<Case> cases = {
      {10, 20, 30, 40, 230, ""},
      {10, 20, 30, 40, 69, "footer regions are outside the package"},
      {10, 20, 29, 40, 230, "footer regions are outside the package"},
      {max, 2, 30, 40, 230, "footer regions are outside the package"},
      {10, 20, max, 2, 230, "manifest overflow"},
  };
  for (const Case& c : cases) {
    PackageFooter f = sample_footer();
    f.data_offset = c.data_offset;
    f.data_len = c.data_len;
    f.manifest_offset = c.manifest_offset;
    f.manifest_len = c.manifest_len;
    auto r = check_footer_regions(f, c.file_len);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      // The case texts leave out the "invalid ZEFT package: " prefix because message() adds it.
      EXPECT_EQ(r.error(), PackageError::invalid(c.error));
    }
  }
}

TEST(Keys, WrapKeyAndAssociatedData) {
  PackageId a{};
  PackageId b{};
  // One differing byte, the last, must be enough to change the derived key.
  b[15] = 1;
  EXPECT_EQ(derive_wrap_key(a), derive_wrap_key(a));
  EXPECT_NE(derive_wrap_key(a), derive_wrap_key(b));

  ContentKey key{};
  key.fill(0x5A);
  const Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto wrapped = wrap_content_key(a, nonce, key);
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(*unwrap_content_key(a, nonce, *wrapped), key);
  // Another package's id and a single flipped bit give the same authentication error.
  EXPECT_EQ(unwrap_content_key(b, nonce, *wrapped).error(), PackageError::authentication());
  auto tampered = *wrapped;
  tampered[0] ^= 1;
  EXPECT_EQ(unwrap_content_key(a, nonce, tampered).error(), PackageError::authentication());

  // The 46 bytes are a 14-byte label, the 16-byte id, and 8 bytes each for file id and chunk
  // index.
  const auto chunk = chunk_aad(b, 0x0102, 3);
  EXPECT_EQ(chunk.size(), 46u);
  EXPECT_EQ(chunk[14 + 15], 1);  // package id after the 14-byte label
  EXPECT_EQ(chunk[30], 0x02);    // file id, little-endian
  EXPECT_EQ(chunk[31], 0x01);
  EXPECT_EQ(chunk[38], 3);  // chunk index
  EXPECT_NE(chunk_aad(b, 0x0102, 4), chunk);
  // Here the label has 13 bytes, so the id ends at 29 and the 8-byte file id brings the total to
  // 37.
  const auto block = file_aad(b, 7);
  EXPECT_EQ(block.size(), 37u);
  EXPECT_EQ(block[13 + 15], 1);
  EXPECT_EQ(block[29], 7);
  EXPECT_EQ(manifest_aad().size(), 16u);
  EXPECT_NE(std::memcmp(chunk.data(), block.data(), 13), 0);  // distinct labels
}

// Texts are compared whole, so any change of wording fails here.
TEST(Errors, DisplayTexts) {
  EXPECT_EQ(PackageError::io("disk full").message(), "I/O error: disk full");
  EXPECT_EQ(PackageError::json("bad").message(), "JSON error: bad");
  EXPECT_EQ(PackageError::invalid("footer magic not found").message(), "invalid ZEFT package: footer magic not found");
  EXPECT_EQ(PackageError::integrity().message(), "encrypted package integrity check failed");
  EXPECT_EQ(PackageError::authentication().message(), "encrypted package authentication failed");
  EXPECT_EQ(PackageError::unsafe_path("../x").message(), "unsafe input path: ../x");
  EXPECT_EQ(PackageError::missing_entry().message(), "missing required entry file: index.html");
  EXPECT_EQ(kind_name(PackageErrorKind::UnsafePath), "UnsafePath");
}

}  // namespace
}  // namespace zeft
