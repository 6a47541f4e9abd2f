/*
 * Tests of certificate removal, resource updates, the file transaction and version reading, run on
 * real executables from pe_fixtures. Most tests load a fixture into memory, change it through the
 * library and compare the outcome with a copy taken before or with a second read. Header offsets
 * are worked out here by hand, so the library's own parsing is not used to judge itself. Tests
 * that need files on disk write them to the test temp directory and remove them at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "pe_fixtures.hpp"
#include "platform/pe.hpp"

namespace pe = platform::pe;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // The top byte is cast before the shift, because a value of 0x80 or more moved up by 24 would
  // not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The word at 60 is the offset of the PE signature. Adding 24 skips the signature and the COFF
// header, and the checksum is 64 bytes into the optional header in both formats.
std::uint32_t checksum_of(const Bytes& b) { return u32_at(b, u32_at(b, 60) + 24 + 64); }

Bytes load(const fs::path& p) {
  auto raw = pe_fixtures::read_file(p);
  return Bytes(raw.begin(), raw.end());
}

pe::Resource res(pe::ResourceId type, pe::ResourceId name, std::uint16_t lang, Bytes data) {
  return pe::Resource{std::move(type), std::move(name), lang, 0, std::move(data)};
}

// Ignores the language and gives the first match. The pointer goes into all, so that vector must
// stay alive while the result is used.
const pe::Resource* find(const std::vector<pe::Resource>& all, const pe::ResourceId& type, const pe::ResourceId& name) {
  for (const auto& r : all)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

}  // namespace

// Checks that stripping cuts the certificate bytes and clears the directory entry, and that the
// rest of the file, its checksum field included, stays as it was.
TEST(PeCertificate, SignedStubLosesExactlyItsCertificate) {
  const auto& f = pe_fixtures::get();
  // The certificate entry is number 4 in the data directory, which starts at 96 in PE32 and at 112
  // in PE32+: 96 + 32 = 128 and 112 + 32 = 144.
  for (const auto& [path, entry_delta] : {std::pair{f.pe32_signed, 128u}, std::pair{f.pe32plus_signed, 144u}}) {
    Bytes image = load(path);
    const std::size_t entry = u32_at(image, 60) + 24 + entry_delta;
    auto located = pe::security_entry_offset(image);
    ASSERT_TRUE(located);
    EXPECT_EQ(*located, entry);
    const std::uint32_t offset = u32_at(image, entry), size = u32_at(image, entry + 4);
    ASSERT_NE(offset, 0u);
    ASSERT_NE(size, 0u);
    const Bytes before = image;
    auto cut = pe::strip_certificate_directory(image);
    ASSERT_TRUE(cut) << cut.error().detail;
    EXPECT_TRUE(*cut);
    // This holds because the certificate is the last thing in a signed file, so its size is
    // exactly what goes.
    EXPECT_EQ(image.size(), before.size() - size);
    EXPECT_EQ(u32_at(image, entry), 0u);
    EXPECT_EQ(u32_at(image, entry + 4), 0u);
    EXPECT_EQ(checksum_of(image), checksum_of(before));
    // Apart from the zeroed entry, the bytes before the certificate are untouched.
    Bytes expected(before.begin(), before.begin() + offset);
    // Both the offset and the size of the entry are expected to be cleared, hence 8 bytes.
    std::fill_n(expected.begin() + entry, 8, 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin()));
  }
}

// Having no certificate is a success with the value false, not an error, and the image must not
// change by a single byte.
TEST(PeCertificate, UnsignedStubStaysByteForByte) {
  const auto& f = pe_fixtures::get();
  for (const auto& path : {f.pe32, f.pe32plus}) {
    Bytes image = load(path);
    const Bytes before = image;
    auto cut = pe::strip_certificate_directory(image);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(*cut);
    EXPECT_EQ(image, before);
  }
}

// Each case is broken in one way and must give its own error code while the image stays as it was.
// The bounds of the 32-bit helpers are checked at the end.
TEST(PeCertificate, BrokenHeadersGiveTheirErrors) {
  const Bytes stub = load(pe_fixtures::get().pe32plus);
  const std::size_t pe_at = u32_at(stub, 60);
  const std::size_t entry = pe_at + 24 + 144;
  // Edits a fresh copy of the valid stub, so the cases cannot influence each other.
  auto with = [&](auto edit) {
    Bytes b = stub;
    edit(b);
    return b;
  };
  auto set32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
  };
  // Forty bytes hold the MZ mark but end before offset 60, where the position of the PE header is
  // stored.
  Bytes mz40(40, 0);
  mz40[0] = 'M';
  mz40[1] = 'Z';
  struct Case {
    const char* name;
    Bytes image;
    pe::PeErrc code;
  };
  // The cuts are chosen to split a field: pe_at + 25 keeps one byte of the two-byte magic, and
  // entry + 6 keeps six of the entry's eight bytes.
  const std::vector<Case> cases = {
      {"text file", Bytes{'h', 'e', 'l', 'l', 'o'}, pe::PeErrc::MissingMz},
      {"one byte", Bytes{'M'}, pe::PeErrc::MissingMz},
      {"40 bytes with MZ", mz40, pe::PeErrc::HeaderIncomplete},
      {"e_lfanew past the end", with([&](Bytes& b) { set32(b, 60, 0x7FFFFFF0); }), pe::PeErrc::MissingPe},
      {"no PE signature", with([&](Bytes& b) { b[pe_at] = 'X'; }), pe::PeErrc::MissingPe},
      {"magic cut off", Bytes(stub.begin(), stub.begin() + pe_at + 25), pe::PeErrc::HeaderIncomplete},
      {"unknown magic", with([&](Bytes& b) {
         // The magic becomes 0x0107, which is neither 0x10B for PE32 nor 0x20B for PE32+.
         b[pe_at + 24] = 0x07;
         b[pe_at + 25] = 0x01;
       }),
       pe::PeErrc::UnsupportedOptionalHeader},
      {"entry cut off", Bytes(stub.begin(), stub.begin() + entry + 6), pe::PeErrc::HeaderIncomplete},
      {"size without offset", with([&](Bytes& b) { set32(b, entry + 4, 16); }), pe::PeErrc::CertificateInvalid},
      {"offset without size", with([&](Bytes& b) { set32(b, entry, 16); }), pe::PeErrc::CertificateInvalid},
      {"runs past the end", with([&](Bytes& b) {
         // An offset 8 bytes before the end with a size of 9 runs over by exactly one byte.
         set32(b, entry, static_cast<std::uint32_t>(b.size() - 8));
         set32(b, entry + 4, 9);
       }),
       pe::PeErrc::CertificateOutOfRange},
  };
  for (const auto& c : cases) {
    Bytes image = c.image;
    auto r = pe::strip_certificate_directory(image);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().detail;
    // A failed strip must not leave a partial edit behind.
    EXPECT_EQ(image, c.image) << c.name;
  }
  Bytes tiny{1, 2, 3, 4, 5};
  // Reading 4 bytes at 2 needs 6 of the 5 there are. At UINT64_MAX - 2 the end offset itself would
  // wrap round, which has its own code.
  EXPECT_EQ(pe::read_u32(tiny, 2).error().code, pe::PeErrc::HeaderIncomplete);
  EXPECT_EQ(pe::read_u32(tiny, UINT64_MAX - 2).error().code, pe::PeErrc::HeaderOffsetOverflow);
  // The bytes 2, 3, 4, 5 start at an odd offset and are read with the lowest byte first.
  EXPECT_EQ(*pe::read_u32(tiny, 1), 0x05040302u);
  ASSERT_TRUE(pe::zero_u32(tiny, 1));
  EXPECT_EQ(tiny, (Bytes{1, 0, 0, 0, 0}));
}

// Adds seven icons and their group to each image, then checks by reading back and by running
// outside tools that old and new resources are all there. A second update then replaces the group.
TEST(PeResources, IconResourcesAreAddedAndOldOnesKept) {
  const auto& f = pe_fixtures::get();
  for (const auto& path : {f.pe32, f.pe32plus, f.plain64}) {
    Bytes image = load(path);
    auto before = pe::read_resources(image);
    ASSERT_TRUE(before) << before.error().detail;
    std::vector<pe::Resource> changes;
    // Size and fill both depend on the id, 201 bytes of value 101 up to 207 bytes of 107, so
    // mixed-up leaves would be noticed.
    for (std::uint16_t id = 101; id <= 107; ++id)
      changes.push_back(res(pe::kRtIcon, id, 0, Bytes(100 + id, static_cast<std::uint8_t>(id))));
    // An icon group has a 6-byte header, here with type 1 and count 7, and 14 bytes for each icon:
    // 6 + 98 = 104 bytes.
    Bytes group(6 + 14 * 7, 0);
    group[2] = 1;
    group[4] = 7;
    for (std::size_t i = 0; i < 7; ++i) {
      // Sets width and height together; the following writes set planes, bits per pixel, data size
      // and icon id at their places in the 14-byte entry.
      group[6 + 14 * i] = group[7 + 14 * i] = 16;
      group[10 + 14 * i] = 1;
      group[12 + 14 * i] = 32;
      // Matches the data made above, since icon 101 + i has 100 + 101 + i bytes. The largest
      // value, 207, still fits one byte.
      group[14 + 14 * i] = static_cast<std::uint8_t>(201 + i);  // bytes in resource
      group[18 + 14 * i] = static_cast<std::uint8_t>(101 + i);
    }
    changes.push_back(res(pe::kRtGroupIcon, std::uint16_t{1}, 0, group));
    ASSERT_TRUE(pe::update_resources(image, changes));

    auto after = pe::read_resources(image);
    ASSERT_TRUE(after) << after.error().detail;
    // Seven icons and one group are new; a smaller sum would mean that an existing resource was
    // replaced or lost.
    EXPECT_EQ(after->size(), before->size() + 8);
    for (const auto& old : *before) {
      const auto* kept = find(*after, old.type, old.name);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->data, old.data);
    }
    for (const auto& c : changes) {
      const auto* added = find(*after, c.type, c.name);
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(added->data, c.data);
      EXPECT_EQ(added->language, 0);
    }
    // The mingw tool chain reads the rebuilt image and its resource tree too.
    const fs::path out =
        fs::path(::testing::TempDir()) / (path.stem().string() + "-icons-" + std::to_string(::getpid()) + ".exe");
    pe_fixtures::write_file(out, {image.begin(), image.end()});
    std::string dump;
    // Each objdump is used for the machine type it was built for.
    const char* objdump = path == f.pe32 ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump";
    EXPECT_EQ(pe_fixtures::run({objdump, "-p", out.string()}, &dump), 0);
    EXPECT_NE(dump.find("Entry: ID: 0x00000e"), std::string::npos) << dump;  // RT_GROUP_ICON
    EXPECT_EQ(
        pe_fixtures::run({"x86_64-w64-mingw32-windres", "-i", out.string(), "-O", "rc", "-o", out.string() + ".rc"}),
        0);
    fs::remove(out);
    fs::remove(out.string() + ".rc");

    // A second update replaces in place and keeps everything else.
    std::vector<pe::Resource> again = {res(pe::kRtGroupIcon, std::uint16_t{1}, 0, Bytes{9, 9})};
    ASSERT_TRUE(pe::update_resources(image, again));
    auto twice = pe::read_resources(image);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->size(), after->size());
    EXPECT_EQ(find(*twice, pe::ResourceId{pe::kRtGroupIcon}, pe::ResourceId{std::uint16_t{1}})->data, (Bytes{9, 9}));
  }
}

// Resources whose type and name are strings must survive a rebuild, next to the named one that the
// fixture script brings along.
TEST(PeResources, NamedResourcesRoundTrip) {
  Bytes image = load(pe_fixtures::get().pe32plus);
  auto before = pe::read_resources(image);
  ASSERT_TRUE(before);
  // Type 10 is RCDATA, so this entry mixes a numeric type with a string name.
  EXPECT_NE(find(*before, pe::ResourceId{std::uint16_t{10}}, pe::ResourceId{std::u16string(u"FIXTUREDATA")}), nullptr);
  // Zeta is passed before Alpha although the rebuilt directory stores Alpha first, so the lookup
  // must not depend on the input order.
  std::vector<pe::Resource> add = {res(std::u16string(u"MYTYPE"), std::u16string(u"Zeta"), 0x409, Bytes{1}),
                                   res(std::u16string(u"MYTYPE"), std::u16string(u"Alpha"), 0, Bytes{2, 3})};
  ASSERT_TRUE(pe::update_resources(image, add));
  auto after = pe::read_resources(image);
  ASSERT_TRUE(after);
  const auto* zeta = find(*after, std::u16string(u"MYTYPE"), std::u16string(u"Zeta"));
  ASSERT_NE(zeta, nullptr);
  EXPECT_EQ(zeta->language, 0x409);
  EXPECT_EQ(find(*after, std::u16string(u"MYTYPE"), std::u16string(u"Alpha"))->data, (Bytes{2, 3}));
}

// A commit that cannot succeed must leave the file as it was, and begin must refuse what it cannot
// parse; at the end a good copy is committed.
TEST(PeResources, FailedTransactionLeavesFileUntouched) {
  const auto& f = pe_fixtures::get();
  const fs::path copy = fs::path(::testing::TempDir()) / "pe-transaction.exe";
  Bytes image = load(f.pe32plus);
  // Fill the free section-header slot so no section can be added.
  const std::size_t pe_at = u32_at(image, 60);
  // The section table follows the optional header, whose size is the 16-bit word at pe_at + 20.
  // The number of sections is at pe_at + 6.
  const std::size_t sections = pe_at + 24 + (image[pe_at + 20] | (image[pe_at + 21] << 8));
  const std::size_t count = image[pe_at + 6] | (image[pe_at + 7] << 8);
  // Only the path that appends a section looks at this slot, so the test relies on the fixture not
  // qualifying for reuse of its resource section.
  std::fill_n(image.begin() + sections + 40 * count, 40, 0xEE);
  pe_fixtures::write_file(copy, {image.begin(), image.end()});

  auto update = pe::ResourceUpdate::begin(copy);
  ASSERT_TRUE(update);
  update->add(res(pe::kRtIcon, std::uint16_t{101}, 0, Bytes(10, 1)));
  // update_resources fails inside commit before a temporary file is written, so the original is
  // not touched at all.
  EXPECT_FALSE(update->commit());
  EXPECT_EQ(load(copy), image);

  const fs::path text = fs::path(::testing::TempDir()) / "pe-transaction.txt";
  pe_fixtures::write_file(text, {'n', 'o', 'p', 'e'});
  // One file has no PE header and the other does not exist; both must fail in begin, before
  // anything can be queued.
  EXPECT_FALSE(pe::ResourceUpdate::begin(text));
  EXPECT_FALSE(pe::ResourceUpdate::begin(fs::path(::testing::TempDir()) / "missing.exe"));

  // A clean copy commits, and the file then holds the icon.
  pe_fixtures::write_file(copy, pe_fixtures::read_file(f.pe32));
  auto good = pe::ResourceUpdate::begin(copy);
  ASSERT_TRUE(good);
  good->add(res(pe::kRtIcon, std::uint16_t{101}, 0, Bytes(10, 1)));
  ASSERT_TRUE(good->commit());
  // Reads the file again from disk, which shows that the rename brought in the new content.
  auto read = pe::read_resources(load(copy));
  ASSERT_TRUE(read);
  EXPECT_NE(find(*read, pe::ResourceId{pe::kRtIcon}, pe::ResourceId{std::uint16_t{101}}), nullptr);
  fs::remove(copy);
  fs::remove(text);
}

// The string and the numeric version come from separate parts of the resource, so both are
// checked, on a signed image too.
TEST(PeVersion, FileVersionFromVersionResource) {
  const auto& f = pe_fixtures::get();
  for (const auto& path : {f.pe32, f.pe32plus, f.pe32plus_signed}) {
    auto text = pe::read_file_version(path);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "1.2.3.4");
    auto info = pe::read_version_info(load(path));
    // The outer value tells whether the image could be read and the inner one whether it has
    // version info, so both are needed before the fields are used.
    ASSERT_TRUE(info && *info);
    EXPECT_EQ((*info)->file_version, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    // Language 0x409 in the low half and codepage 1200, which is 0x4B0, in the high half.
    EXPECT_EQ((*info)->translations, (std::vector<std::uint32_t>{0x04B00409}));
  }
  // No version resource gives success with an empty string, whereas the text file below, which is
  // no PE image, gives an error.
  auto none = pe::read_file_version(f.plain64);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
  const fs::path text = fs::path(::testing::TempDir()) / "pe-version.txt";
  pe_fixtures::write_file(text, {'n', 'o'});
  EXPECT_FALSE(pe::read_file_version(text));
  fs::remove(text);
}
