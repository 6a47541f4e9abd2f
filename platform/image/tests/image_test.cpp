/*
 * Tests image decoding, resizing and PNG encoding through the public interface. The helpers build
 * inputs in memory: solid makes flat images, the *_of functions encode them, and put16 and put32
 * write the little-endian fields of hand-made ICO and DIB data. The decoding tests cover good
 * files, wrong signatures, oversized claims and truncated chunks. Where it matters which check
 * refused the input, they look for a phrase in the error text, so rewording those errors breaks
 * them.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <cstring>
#include <fstream>

#include "platform/image.hpp"

namespace img = platform::image;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A flat image makes the expected value of a pixel known wherever it is sampled.
img::Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t channels, std::uint8_t value) {
  img::Image image{w, h, channels, {}};
  image.pixels.assign(std::size_t{w} * h * channels, value);
  return image;
}

// Write callback for stb; it appends, so output arriving in several pieces is joined in order.
void sink(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

Bytes jpeg_of(const img::Image& i) {
  Bytes out;
  stbi_write_jpg_to_func(sink, &out, i.width, i.height, i.channels, i.pixels.data(), 90);
  return out;
}
Bytes bmp_of(const img::Image& i) {
  Bytes out;
  stbi_write_bmp_to_func(sink, &out, i.width, i.height, i.channels, i.pixels.data());
  return out;
}
Bytes webp_of(const img::Image& rgba) {
  std::uint8_t* data = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4, &data);
  Bytes out(data, data + size);
  // The encoder allocated this buffer, so it is released with the library's own function once the
  // bytes are copied.
  WebPFree(data);
  return out;
}

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// An ICO file with the given entries: each is (directory width byte, payload).
Bytes ico_of(const std::vector<std::pair<std::uint8_t, Bytes>>& entries, std::uint16_t bits = 32) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  // Payloads start right after the directory: with two entries the first one lies at 6 + 32 = 38.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const auto& [w, payload] : entries) {
    // One byte serves as both width and height, so the directory describes square entries whatever
    // the payload holds.
    out.push_back(w);
    out.push_back(w);
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, bits);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(payload.size());
  }
  // Payloads must follow in directory order, because the offsets above were added up in that
  // order.
  for (const auto& e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
  return out;
}

// A 2x2 8-bit palette DIB: palette red/blue, bottom row transparent via the AND mask.
Bytes palette_dib() {
  Bytes d;
  put32(d, 40);
  put32(d, 2);
  // Height 4 stands for two colour rows plus two mask rows.
  put32(d, 4);
  put16(d, 1);
  put16(d, 8);
  put32(d, 0);
  put32(d, 0);
  put32(d, 0);
  put32(d, 0);
  // Two colours used make the palette 8 bytes long, so the pixels start at 48 and the mask at 56.
  put32(d, 2);
  put32(d, 0);
  put32(d, 0x000000FF);  // index 0: blue (BGRx)
  put32(d, 0x00FF0000);  // index 1: red
  // pixel rows bottom-up, 4-byte stride: bottom row = 0 0, top row = 1 1
  for (std::uint8_t v : {0, 0, 0, 0, 1, 1, 0, 0}) d.push_back(v);
  // AND mask rows bottom-up: bottom row transparent, top row opaque
  for (std::uint8_t v : {0xC0, 0, 0, 0, 0x00, 0, 0, 0}) d.push_back(v);
  return d;
}

}  // namespace

TEST(ImageFormat, ExtensionsChooseDecoders) {
  EXPECT_EQ(img::format_from_extension("PNG"), img::Format::Png);
  EXPECT_EQ(img::format_from_extension("apng"), img::Format::Png);
  EXPECT_EQ(img::format_from_extension("JfIf"), img::Format::Jpeg);
  EXPECT_EQ(img::format_from_extension("webp"), img::Format::WebP);
  EXPECT_EQ(img::format_from_extension("ico"), img::Format::Ico);
  EXPECT_FALSE(img::format_from_extension("svg"));
  EXPECT_FALSE(img::format_from_extension(""));
}

// Sends one flat image through an encoder for each format and checks size, channel count and first
// pixel. The ICO case wraps the PNG, hence its four channels.
TEST(ImageDecode, EveryFormatRoundTrips) {
  const auto grey_rgb = solid(8, 6, 3, 120);
  const auto rgba = solid(8, 6, 4, 200);
  auto png = img::encode_png(rgba);
  ASSERT_TRUE(png);
  struct Case {
    img::Format format;
    Bytes bytes;
    std::uint8_t channels;
  };
  const std::vector<Case> cases = {
      {img::Format::Png, *png, 4},
      {img::Format::Jpeg, jpeg_of(grey_rgb), 3},
      {img::Format::Bmp, bmp_of(grey_rgb), 3},
      {img::Format::WebP, webp_of(rgba), 4},
      {img::Format::Ico, ico_of({{8, *png}}), 4},
  };
  for (const auto& c : cases) {
    auto decoded = img::decode(c.bytes, c.format);
    ASSERT_TRUE(decoded) << static_cast<int>(c.format) << ": " << decoded.error();
    EXPECT_EQ(decoded->width, 8u);
    EXPECT_EQ(decoded->height, 6u);
    EXPECT_EQ(decoded->channels, c.channels);
    // The tolerance of 3 leaves room for JPEG, which is lossy; the channel count tells which of
    // the two source images was used.
    EXPECT_NEAR(decoded->pixels[0], c.channels == 4 ? 200 : 120, 3);
  }
}

TEST(ImageDecode, WrongSignatureOrGarbageFails) {
  auto png = img::encode_png(solid(2, 2, 4, 1));
  EXPECT_FALSE(img::decode(*png, img::Format::Jpeg));  // named JPEG, holds PNG
  // The filler matches no signature; for ICO, the first word would have to be 0 but reads 0x4242.
  const Bytes junk(64, 0x42);
  for (auto f : {img::Format::Png, img::Format::Jpeg, img::Format::Bmp, img::Format::WebP, img::Format::Ico}) {
    EXPECT_FALSE(img::decode(junk, f));
    EXPECT_FALSE(img::decode({}, f));
  }
}

// Checks the choice between entries first, then the DIB path alone: palette lookup, bottom-up rows
// and mask.
TEST(ImageDecode, IcoPicksLargestEntryAndAppliesAndMask) {
  auto small = img::encode_png(solid(4, 4, 4, 10));
  const Bytes dib = palette_dib();
  // The 2x2 DIB loses to nothing larger here; the 4x4 PNG wins when present.
  auto both = img::decode(ico_of({{2, dib}, {4, *small}}), img::Format::Ico);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->width, 4u);

  // With the DIB as the sole entry, the result must come from the palette path.
  auto decoded = img::decode(ico_of({{2, dib}}, 8), img::Format::Ico);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->channels, 4);
  // A row is 2 * 4 = 8 bytes, so p[0] starts the top row and p[8] the bottom one.
  const auto& p = decoded->pixels;
  // top row: red, opaque
  EXPECT_EQ((Bytes{p[0], p[1], p[2], p[3]}), (Bytes{255, 0, 0, 255}));
  // bottom row: blue, transparent
  EXPECT_EQ((Bytes{p[8], p[9], p[10], p[11]}), (Bytes{0, 0, 255, 0}));
}

TEST(ImageDecode, ImageBombsFailBeforeAllocating) {
  // A PNG header that claims 20000 x 10000 pixels (800 MB of RGBA).
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores its integers big-endian, so the highest byte goes first, unlike in put32.
  for (std::uint32_t v : {20000u, 10000u})
    for (int i = 3; i >= 0; --i) png.push_back((v >> (8 * i)) & 0xFF);
  // Bit depth 8 and colour type 6 (RGBA), three zero method bytes, then four bytes in the
  // checksum's place.
  for (std::uint8_t b : {8, 6, 0, 0, 0, 0, 0, 0, 0}) png.push_back(b);
  auto r = img::decode(png, img::Format::Png);
  ASSERT_FALSE(r);
  // The phrase shows that the size limit refused the image, not some later failure on the missing
  // data.
  EXPECT_NE(r.error().find("exceed"), std::string::npos) << r.error();

  Bytes dib;
  put32(dib, 40);
  put32(dib, 60000);
  // Halved by the decoder to 60000 rows.
  put32(dib, 120000);
  put16(dib, 1);
  put16(dib, 32);
  // 64 bytes satisfy the header check but not the pixel data, so the error also shows that limits
  // are tested before truncation.
  dib.resize(64, 0);
  auto ico = img::decode(ico_of({{0, dib}}), img::Format::Ico);
  ASSERT_FALSE(ico);
  EXPECT_NE(ico.error().find("exceed"), std::string::npos) << ico.error();
}

TEST(ImageDecode, PngChunkDeclaringMoreThanTheFileHoldsFailsBeforeAllocating) {
  auto png = img::encode_png(solid(4, 4, 4, 1));
  ASSERT_TRUE(png);
  EXPECT_TRUE(img::decode(*png, img::Format::Png));
  // An extra chunk after the header declares 0x76767676 bytes (about 2 GB); a few dozen follow.
  Bytes bomb(png->begin(), png->begin() + 33);
  for (int b : {0x76, 0x76, 0x76, 0x76, int{'I'}, int{'D'}, int{'A'}, int{'T'}})
    bomb.push_back(static_cast<std::uint8_t>(b));
  // The real chunks follow the false one. The cut at 33 is the 8-byte signature plus the 25-byte
  // header chunk.
  bomb.insert(bomb.end(), png->begin() + 33, png->end());
  // The ICO round reaches the PNG decoder through an entry's payload, so the same refusal must
  // hold there.
  for (auto format : {img::Format::Png, img::Format::Ico}) {
    auto r = img::decode(format == img::Format::Ico ? ico_of({{4, bomb}}) : bomb, format);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("runs past the end"), std::string::npos) << r.error();
  }
  // The last chunk cut short by one byte of its checksum is refused the same way.
  Bytes cut(png->begin(), png->end() - 1);
  EXPECT_FALSE(img::decode(cut, img::Format::Png));
}

TEST(ImageDecode, FileDecoderFollowsExtension) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "image-decode-file";
  std::filesystem::create_directories(dir);
  auto png = img::encode_png(solid(3, 3, 4, 9));
  // The same valid PNG bytes go under three names, so a differing result can come only from the
  // name.
  for (const char* name : {"a.PNG", "a.svg", "noext"}) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  }
  EXPECT_TRUE(img::decode_file(dir / "a.PNG"));
  EXPECT_FALSE(img::decode_file(dir / "a.svg"));
  EXPECT_FALSE(img::decode_file(dir / "noext"));
  EXPECT_FALSE(img::decode_file(dir / "missing.png"));
  std::filesystem::remove_all(dir);
}

TEST(ImageResize, StretchesToExactSquareAndKeepsChannels) {
  for (std::uint8_t channels : {1, 3, 4}) {
    auto wide = solid(1000, 500, channels, 77);
    // The source is twice as wide as high, so the two axes shrink by different ratios: 62.5 and
    // 31.25 for 16.
    for (std::uint32_t s : {16u, 48u, 256u}) {
      auto r = img::resize_lanczos3(wide, s, s);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->width, s);
      EXPECT_EQ(r->height, s);
      EXPECT_EQ(r->channels, channels);
      // A flat image stays flat: weights are normalised.
      for (auto v : r->pixels) ASSERT_EQ(v, 77);
    }
  }
}

TEST(ImageResize, UpscaleKeepsEdgesOrdered) {
  // A black-to-white step: the left stays dark, the right stays light.
  img::Image step{4, 1, 1, {0, 0, 255, 255}};
  // Columns grow fourfold. The single source row takes the whole weight in each output row, so the
  // rows come out alike.
  auto r = img::resize_lanczos3(step, 16, 4);
  ASSERT_TRUE(r);
  // Not exactly 0: the kernel's outer lobe reaches the first white pixel and gives about 12.
  EXPECT_LT(r->pixels[0], 40);
  EXPECT_GT(r->pixels[15], 215);
  EXPECT_FALSE(img::resize_lanczos3(step, 0, 4));
}

TEST(ImageEncode, PngRoundTripIsLossless) {
  img::Image i{5, 3, 4, {}};
  // The multiples of 7 wrap past 255, giving varied bytes in the colour and alpha channels alike.
  for (std::size_t k = 0; k < 5 * 3 * 4; ++k) i.pixels.push_back(static_cast<std::uint8_t>(k * 7));
  auto png = img::encode_png(i);
  ASSERT_TRUE(png);
  auto back = img::decode(*png, img::Format::Png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, i.pixels);
  EXPECT_EQ(img::to_rgba(solid(1, 1, 1, 5)).pixels, (Bytes{5, 5, 5, 255}));
}
