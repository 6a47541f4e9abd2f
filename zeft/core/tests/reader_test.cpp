/*
 * Builds package files in temporary directories, damages chosen bytes or declares false sizes, and
 * checks which answer opening, reading, streaming and verifying give. `PackedBook` starts from a
 * program made by the real writer, while `RawPackages` writes what `test::RawPackage` assembles,
 * including contents the writer would not make. In both, `open_package` finds the footer from the
 * end of the file, unwraps the key and loads the manifest into `files`; the reads and
 * `verify_all_resources` then work from that table. Since opening does not read the resources,
 * damage to their data shows only when they are read or verified.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "allocation_meter.hpp"
#include "test_support.hpp"

namespace zeft {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A packed book with a few resources, shared by the read tests.
class PackedBook : public ::testing::Test {
 protected:
  // Runs before each test, so each one gets its own directory and a freshly packed program. With
  // the `index.html` that the book directory brings along, the package holds five files.
  void SetUp() override {
    book.add("assets/book-config.js", "window.__QV_BOOK_CONFIG__ = {title: \"T\"};");
    book.add("assets/empty.bin", Bytes{});
    // Equal lengths but different seeds: the two files can trade places byte for byte, yet never
    // pass for one another.
    big = test::random_data(600, 3);
    twin = test::random_data(600, 4);
    book.add("media/a.bin", big);
    book.add("media/b.bin", twin);
    auto summary = pack_book(book.options());
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // program being there.
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    program = test::read_file(book.output());
  }

  // Opens a changed copy of the program. The name is the same each time, so a later call replaces
  // the bytes of an earlier one.
  PackageResult<OpenPackage> reopen(const Bytes& bytes) {
    const fs::path p = book.dir / "altered";
    test::write_file(p, bytes);
    return open_package(p);
  }

  test::BookDir book;
  // The plain contents of the two media files, and the whole packed file as the intact starting
  // point for altered copies.
  Bytes big, twin, program;
};

TEST_F(PackedBook, OpensReadsAndVerifies) {
  auto pkg = open_package(book.output());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  EXPECT_EQ(pkg->format_version, 2);
  EXPECT_EQ(pkg->entry_path, "index.html");
  EXPECT_EQ(pkg->metadata.title, "Test Book");
  // The sealed data begins right behind the runner, so chunk offsets count from there and not from
  // the start of the file.
  EXPECT_EQ(pkg->data_offset, test::kRunnerBytes.size());
  EXPECT_EQ(pkg->files.size(), 5u);

  // Leading slashes are dropped before the lookup, however many there are.
  for (std::string_view path : {"index.html", "/index.html", "//index.html"}) {
    auto r = read_resource(*pkg, path);
    ASSERT_TRUE(r.has_value()) << path;
    EXPECT_EQ(r->mime, "text/html");
    EXPECT_EQ(r->bytes, test::read_file(book.root() / "index.html"));
  }
  // Backslashes inside a path are read as slashes.
  auto config = read_resource(*pkg, "assets\\book-config.js");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->mime, "text/javascript");
  EXPECT_EQ(read_resource(*pkg, "media/a.bin")->bytes, big);

  auto empty = read_resource(*pkg, "assets/empty.bin");
  ASSERT_TRUE(empty.has_value());
  // A file without contents has no chunk to read but still has a record, with the hash of the
  // empty input.
  EXPECT_TRUE(empty->bytes.empty());
  EXPECT_EQ(pkg->files.at("assets/empty.bin").hash, crypto::sha256({}));

  // Leading slashes are dropped before backslashes are turned into slashes. The backslash here
  // therefore becomes a leading slash that nothing removes, and the path is refused as absolute.
  EXPECT_EQ(read_resource(*pkg, "\\index.html").error(), PackageError::unsafe_path("/index.html"));
  EXPECT_EQ(read_resource(*pkg, "assets/../index.html").error().kind, PackageErrorKind::UnsafePath);
  // The message names the path as it was looked up, without the leading slash.
  EXPECT_EQ(read_resource(*pkg, "/missing.png").error().message(),
            "invalid ZEFT package: resource not found: missing.png");

  auto count = verify_all_resources(*pkg);
  ASSERT_TRUE(count.has_value());
  // The empty file counts as verified too.
  EXPECT_EQ(*count, 5u);
}

TEST_F(PackedBook, ReleaseZeroesTheContentKey) {
  auto pkg = open_package(book.output());
  ASSERT_TRUE(pkg.has_value());
  // Makes sure there is a key to wipe; otherwise the comparison after the release would pass
  // without proving anything.
  EXPECT_NE(pkg->content_key, ContentKey{});
  release_package(*pkg);
  EXPECT_EQ(pkg->content_key, ContentKey{});
  EXPECT_TRUE(pkg->files.empty());

  // Moving a package must not leave a second copy of its key behind, so the source's key is zeroed
  // while the target keeps it. Looking at the moved-from object is the point here.
  auto moved_from = open_package(book.output());
  OpenPackage moved = std::move(*moved_from);
  EXPECT_EQ(moved_from->content_key, ContentKey{});
  EXPECT_NE(moved.content_key, ContentKey{});
}

TEST_F(PackedBook, TamperedPiecesFailWithTheirKind) {
  // Nothing follows the footer in a freshly packed program, so it is the last kFooterLen bytes.
  const std::size_t footer = program.size() - kFooterLen;
  const auto parsed = *parse_footer(std::span(program).subspan(footer));
  struct Case {
    std::string name;
    std::size_t at;
    PackageError error;
  };
  // The manifest offset counts from the start of the file, and the nonce comes first in that
  // region, ahead of the ciphertext. Changes to the sealed data, or to what its key depends on,
  // are reported by the authentication; only a changed hash in the footer gives Integrity.
  const std::vector<Case> cases = {
      {"manifest ciphertext", static_cast<std::size_t>(parsed.manifest_offset) + 20, PackageError::authentication()},
      {"manifest nonce", static_cast<std::size_t>(parsed.manifest_offset), PackageError::authentication()},
      {"manifest hash", footer + 120, PackageError::integrity()},
      {"wrapped key", footer + 72, PackageError::authentication()},
      {"key nonce", footer + 60, PackageError::authentication()},
      {"package id", footer + 44, PackageError::authentication()},
  };
  for (const Case& c : cases) {
    Bytes altered = program;
    // Flipping a bit changes the byte whatever its value was, which writing a fixed value would
    // not ensure.
    altered[c.at] ^= 0x01;
    auto r = reopen(altered);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(PackedBook, DamagedOrSwappedChunksFailAuthentication) {
  auto pkg = open_package(book.output());
  const ChunkRecord a = pkg->files.at("media/a.bin").chunks.at(0);
  const ChunkRecord b = pkg->files.at("media/b.bin").chunks.at(0);
  ASSERT_FALSE(a.compressed);  // random data is stored plain
  // Equal sealed lengths let the two chunks be exchanged in place, with the offsets in the
  // manifest still right.
  ASSERT_EQ(a.encrypted_len, b.encrypted_len);
  Bytes swapped = program;
  const std::size_t base = static_cast<std::size_t>(pkg->data_offset);
  // The offsets in the records are relative to the data, so the base is added to reach positions
  // in the file.
  std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(base + a.offset),
                   swapped.begin() + static_cast<std::ptrdiff_t>(base + a.offset + a.encrypted_len),
                   swapped.begin() + static_cast<std::ptrdiff_t>(base + b.offset));
  auto altered = reopen(swapped);
  // The manifest is untouched, so opening has nothing to object to.
  ASSERT_TRUE(altered.has_value());
  // Both chunks are whole and sealed by the writer, just not for this place, so a check of the
  // bytes alone would not notice the exchange.
  EXPECT_EQ(read_resource(*altered, "media/a.bin").error(), PackageError::authentication());
  EXPECT_EQ(read_resource(*altered, "media/b.bin").error(), PackageError::authentication());
  EXPECT_TRUE(read_resource(*altered, "index.html").has_value());  // a failed read leaves the package usable
  EXPECT_EQ(verify_all_resources(*altered).error(), PackageError::authentication());
}

TEST_F(PackedBook, FooterSearch) {
  // A signature of a few KiB appended later is ignored.
  Bytes signed_program = program;
  // Random bytes stand in for the signature; the search has to pass over them to reach the footer.
  const Bytes signature = test::random_data(6000, 9);
  signed_program.insert(signed_program.end(), signature.begin(), signature.end());
  auto with_signature = reopen(signed_program);
  ASSERT_TRUE(with_signature.has_value()) << with_signature.error().message();
  EXPECT_TRUE(verify_all_resources(*with_signature).has_value());

  // More than 64 MiB - 160 bytes of trailing data hides the footer.
  const fs::path far = book.dir / "far";
  test::write_file(far, program);
  // Growing the file fills it with zeros. The footer has to lie completely inside the last
  // kFooterSearchWindow bytes, so the trailing data may take up the window less the footer's own
  // length; this is one byte more.
  fs::resize_file(far, program.size() + kFooterSearchWindow - kFooterLen + 1);
  EXPECT_EQ(open_package(far).error().message(), "invalid ZEFT package: footer magic not found");
  // One byte shorter, and the footer starts exactly at the edge of the window.
  fs::resize_file(far, program.size() + kFooterSearchWindow - kFooterLen);
  EXPECT_TRUE(open_package(far).has_value());

  // Version 3 or footer_len 128: skipped, and then nothing is found.
  for (std::size_t at : {std::size_t{8}, std::size_t{10}}) {
    Bytes altered = program;
    // Byte 8 of the footer belongs to the version and byte 10 to its length. A candidate that
    // fails either test is passed over like any other data, so the answer is that nothing was
    // found.
    altered[program.size() - kFooterLen + at] = at == 8 ? 3 : 128;
    EXPECT_EQ(reopen(altered).error().message(), "invalid ZEFT package: footer magic not found");
  }
}

TEST(FooterSearch, ShortFilesAndTheZeroFooter) {
  test::TempDir dir;
  // One byte less than a footer, so the size alone decides.
  test::write_file(dir / "short", Bytes(159, 0));
  EXPECT_EQ(open_package(dir / "short").error().message(), "invalid ZEFT package: file is shorter than an ZEFT footer");

  // Exactly 160 bytes: a footer whose offsets and lengths are all zero.
  PackageFooter zero;
  zero.version = 2;
  zero.footer_len = 160;
  const auto bytes = encode_footer(zero);
  test::write_file(dir / "zero", Bytes(bytes.begin(), bytes.end()));
  // Finding a footer looks at its form and not at what it points to, so zero offsets and lengths
  // get through here.
  auto found = find_footer(dir / "zero");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->manifest_len, 0u);
  // The key check comes before the manifest length check; give it a real wrap.
  const Nonce nonce{};
  // Makes the wrapped key match this package id and nonce; without it the opening would end with
  // an authentication error before it reached the length.
  zero.wrapped_key = *wrap_content_key(zero.package_id, nonce, ContentKey{});
  const auto wrapped = encode_footer(zero);
  test::write_file(dir / "zero", Bytes(wrapped.begin(), wrapped.end()));
  EXPECT_EQ(open_package(dir / "zero").error().message(), "invalid ZEFT package: manifest is too short");

  // A file that is not there is an I/O error, not an invalid package.
  EXPECT_EQ(open_package(dir / "absent").error().kind, PackageErrorKind::Io);
}

// A FIFO or a device given as the package is refused at once: the open must
// not wait for a writer that never comes.
TEST(OpenPackageFile, OnlyRegularFilesAndWithoutWaiting) {
  test::TempDir dir;
  // Opening a pipe for reading normally blocks until some process opens it for writing, and here
  // none does.
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {fifo, "I/O error: cannot open " + fifo.string() + ": not a regular file"},
      {"/dev/null", "I/O error: cannot open /dev/null: not a regular file"},
      {dir.path(), "I/O error: cannot open " + dir.path().string() + ": Is a directory"},
  };
  for (const auto& [path, expected] : cases) {
    // Shared with the thread, which may outlive this test if the open blocks; it then still owns a
    // promise to write to.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    // Runs detached and with its own copy of the path, so that a blocked open fails the test
    // instead of hanging it at a join.
    std::thread([promise, path] {
      auto opened = open_package(path);
      promise->set_value(opened ? "opened" : opened.error().message());
    }).detach();
    // A generous limit: it is reached only when the open really waits, not on a slow machine.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "blocked on " << path;
    EXPECT_EQ(answer.get(), expected);
  }
}

TEST(FooterSearch, NearestOfTwoFootersWins) {
  test::BookDir inner;
  auto first = inner.options();
  first.title = "Inner";
  ASSERT_TRUE(pack_book(first).has_value());
  // The first book program is the "stub" of a second one: two valid footers.
  test::BookDir outer;
  // The outer book carries the whole inner program in front of its data, so the file holds two
  // complete footers, and the search from the end must stop at the first one it meets.
  auto second = outer.options();
  second.title = "Outer";
  second.runner_path = inner.output();
  ASSERT_TRUE(pack_book(second).has_value());
  auto pkg = open_package(outer.output());
  ASSERT_TRUE(pkg.has_value());
  EXPECT_EQ(pkg->metadata.title, "Outer");
  // The data offset counts from the end of the inner program, which shows that the outer footer
  // was used for the positions as well.
  EXPECT_EQ(pkg->data_offset, fs::file_size(inner.output()));
}

// Packages assembled by hand: format 1, and manifests the writer never makes.
class RawPackages : public ::testing::Test {
 protected:
  // Writes to the same name each time, so a test that opens twice replaces its first file.
  PackageResult<OpenPackage> open(const Bytes& bytes) {
    test::write_file(dir / "raw", bytes);
    return open_package(dir / "raw");
  }
  test::TempDir dir;
};

// Verifying while the manifest is read gives exactly the answers of opening
// and then verifying: the first failure in index order (also when the
// manifest lists its records out of order), and an opening failure first.
TEST_F(RawPackages, OpenAndVerifyAnswersAsOpenThenVerify) {
  // Builds 101 files. `damaged` and `wrong_hash` hold positions in the manifest's own order, which
  // after `reversed` is no longer the order of the paths.
  auto make = [](bool reversed, std::vector<std::size_t> damaged, std::vector<std::size_t> wrong_hash) {
    test::RawPackage raw(2);
    std::vector<std::string> names;
    // Starting at 1000 keeps the numbers four digits long, so byte order and number order agree,
    // and `index.html` sorts behind the names in `f/`.
    for (std::size_t i = 0; i < 100; ++i) names.push_back("f/" + std::to_string(1000 + i) + ".txt");
    names.push_back("index.html");
    if (reversed) std::reverse(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const Bytes content(300 + i * 7, static_cast<std::uint8_t>('a' + i % 26));
      // Two chunks of varying length for each file, with every other file compressed, so that the
      // workers meet mixed records.
      FileRecord& f = raw.add_chunked_file(names[i], content, {content.size() / 2}, i % 2 == 0);
      // Changed before the build, so the wrong hash is sealed into a valid manifest and comes to
      // light only when the contents are hashed.
      if (std::find(wrong_hash.begin(), wrong_hash.end(), i) != wrong_hash.end()) f.hash[0] ^= 1;
    }
    Bytes bytes = raw.build();
    // Changed after the build, so the ciphertext no longer fits its tag. The position is the
    // stub's length plus the chunk's offset.
    for (std::size_t i : damaged) bytes[raw.stub.size() + raw.manifest.files[i].chunks[1].offset + 3] ^= 0x10;
    return bytes;
  };
  // Turns either way of checking into one comparable text. An opening failure hides whatever the
  // verifying says.
  auto answer = [](const PackageResult<OpenPackage>& opened, const PackageResult<std::uint64_t>& verified) {
    if (!opened) return "open: " + opened.error().message();
    return verified ? "verified " + std::to_string(*verified) : "failed: " + verified.error().message();
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes bad_manifest = make(false, {}, {});
  bad_manifest[bad_manifest.size() - kFooterLen - 40] ^= 1;  // inside the manifest's tag
  // In the reversed list position i holds `f/(1100 - i).txt`. The damaged positions 10 and 60 are
  // therefore f/1090 and f/1040, and the wrong hash at 80 is f/1020. By path f/1020 comes first,
  // so the answer has to be its hash failure, although the manifest lists both damaged files
  // earlier.
  const std::vector<Case> cases = {
      {"whole", make(false, {}, {})},
      {"two damaged chunks", make(false, {70, 40}, {})},
      {"a wrong hash before a damaged chunk", make(false, {70}, {5})},
      {"a damaged chunk before a wrong hash", make(false, {3}, {90})},
      {"out of order", make(true, {10, 60}, {80})},
      {"out of order, whole", make(true, {}, {})},
      {"damaged manifest", std::move(bad_manifest)},
  };
  for (const Case& c : cases) {
    test::write_file(dir / "raw", c.bytes);
    auto opened = open_package(dir / "raw");
    // The expected answer comes from the two separate calls instead of a fixed text. The 0 is a
    // filler for a failed opening, which `answer` does not show.
    const std::string expected =
        answer(opened, opened ? verify_all_resources(*opened) : PackageResult<std::uint64_t>(0u));
    auto both = open_and_verify(dir / "raw");
    EXPECT_EQ(answer(both.opened, both.verified), expected) << c.name;
  }
}

TEST_F(RawPackages, FormatOneBlocks) {
  test::RawPackage raw(1);
  const Bytes page = test::bytes_of("<html>format one</html>");
  const Bytes text(5000, 'q');
  // 5 MiB and 3 bytes, so the length is not a round number of blocks either.
  Bytes large(5 * 1024 * 1024 + 3);  // past one chunk: decoded as a stream
  // The pattern repeats every 251 bytes, which does not divide any power of two, so buffers put
  // together in the wrong order would show.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251);
  // The last argument chooses compression, so both forms appear, along with a block for an empty
  // file.
  raw.add_block_file("index.html", page, false);
  raw.add_block_file("assets/long.txt", text, true);
  raw.add_block_file("assets/empty.txt", {}, false);
  raw.add_block_file("assets/large.bin", large, true);
  auto pkg = open(raw.build());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  EXPECT_EQ(pkg->format_version, 1);
  EXPECT_EQ(read_resource(*pkg, "index.html")->bytes, page);
  EXPECT_EQ(read_resource(*pkg, "assets/long.txt")->bytes, text);
  EXPECT_TRUE(read_resource(*pkg, "assets/empty.txt")->bytes.empty());
  EXPECT_EQ(read_resource(*pkg, "assets/large.bin")->bytes, large);
  EXPECT_EQ(*verify_all_resources(*pkg), 4u);

  // The block is bound to its file id.
  std::swap(raw.manifest.files[0].id, raw.manifest.files[1].id);
  // The manifest is built anew with the exchanged ids, while the blocks keep the seal they got
  // when they were added. The package opens, and the first read finds the mismatch.
  auto swapped = open(raw.build());
  ASSERT_TRUE(swapped.has_value());
  EXPECT_EQ(read_resource(*swapped, "index.html").error(), PackageError::authentication());
}

TEST_F(RawPackages, ManifestChecksOfOpening) {
  // `edit` changes a valid one-file package before it is built. `footer_version` is handed to the
  // build; the first case needs 2 there, because its edit sets the manifest's version to 1.
  struct Case {
    std::string name;
    std::function<void(test::RawPackage&)> edit;
    std::uint16_t footer_version;
    PackageError error;
  };
  const std::vector<Case> cases = {
      {"version differs", [](test::RawPackage& r) { r.manifest.format_version = 1; }, 2,
       PackageError::invalid("manifest does not match footer")},
      {"package id differs", [](test::RawPackage& r) { r.manifest.package_id[0] ^= 1; }, 0,
       PackageError::invalid("manifest does not match footer")},
      {"duplicate path", [](test::RawPackage& r) { r.manifest.files.push_back(r.manifest.files[0]); }, 0,
       PackageError::invalid("duplicate resource path")},
      {"duplicate path out of order",
       [](test::RawPackage& r) {
         // The two equal paths are not neighbours in the manifest, so comparing each record with
         // the one before it in the text would miss them.
         r.add_chunked_file("b.txt", test::bytes_of("b"), {});
         r.add_chunked_file("a.txt", test::bytes_of("a"), {});
         r.add_chunked_file("b.txt", test::bytes_of("b"), {});
       },
       0, PackageError::invalid("duplicate resource path")},
      {"entry absent", [](test::RawPackage& r) { r.manifest.entry_path = "start.html"; }, 0,
       PackageError::missing_entry()},
      {"unsafe path", [](test::RawPackage& r) { r.manifest.files[0].path = "../evil"; }, 0,
       PackageError::unsafe_path("../evil")},
      // Lookups read '\\' as '/': a garbage twin would hide behind the good record.
      {"backslash twin",
       [](test::RawPackage& r) {
         r.add_chunked_file("sub/data.txt", test::bytes_of("good"), {});
         r.add_chunked_file("sub\\data.txt", test::bytes_of("good"), {}).chunks[0].hash.fill(0);
       },
       0, PackageError::invalid("duplicate resource path")},
      {"backslash twin first",
       [](test::RawPackage& r) {
         // The reverse order of the case before: the answer must not depend on which spelling
         // comes first.
         r.add_chunked_file("sub\\data.txt", test::bytes_of("good"), {});
         r.add_chunked_file("sub/data.txt", test::bytes_of("good"), {});
       },
       0, PackageError::invalid("duplicate resource path")},
      {"backslash twins of one path",
       [](test::RawPackage& r) {
         // Neither path is in the plain form, yet both become `a/b/c` once backslashes are read as
         // slashes.
         r.add_chunked_file("a\\b/c", test::bytes_of("x"), {});
         r.add_chunked_file("a/b\\c", test::bytes_of("x"), {});
       },
       0, PackageError::invalid("duplicate resource path")},
  };
  for (const Case& c : cases) {
    test::RawPackage raw(2);
    raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
    // The package is valid up to this point, so the expected error can come only from the edit.
    c.edit(raw);
    auto r = open(raw.build(c.footer_version));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }

  test::RawPackage raw(2);
  raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
  // The cut text is sealed like a real manifest, so it passes the authentication and fails only in
  // the parser.
  auto bad_json = open(raw.build_with_manifest_json(test::bytes_of("{\"format_version\":2,")));
  ASSERT_FALSE(bad_json.has_value());
  EXPECT_EQ(bad_json.error().kind, PackageErrorKind::Json);
}

// Books are packed in path order, but a manifest in any order opens: every
// record is found and the table lists them in byte order of their paths.
TEST_F(RawPackages, RecordsInAnyOrderAreFoundAndListedInPathOrder) {
  // Mixed order, sorted order and almost the reverse, so the table is checked both where it has to
  // sort and where it does not.
  const std::vector<std::vector<std::string>> orders = {
      {"index.html", "a/b.txt", "a/a.txt", "z.txt", "A.txt"},
      {"A.txt", "a/a.txt", "a/b.txt", "index.html", "z.txt"},
      {"z.txt", "index.html", "a/b.txt", "a/a.txt", "A.txt"},
  };
  for (const auto& order : orders) {
    test::RawPackage raw(2);
    // Each file contains its own path, so a lookup that returned a neighbouring record would show
    // in the bytes.
    for (const std::string& path : order) raw.add_chunked_file(path, test::bytes_of(path), {});
    auto pkg = open(raw.build());
    ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
    std::vector<std::string> listed;
    for (const FileRecord& record : pkg->files) listed.push_back(record.path);
    // Byte order puts the capital A before the small letters.
    EXPECT_EQ(listed, (std::vector<std::string>{"A.txt", "a/a.txt", "a/b.txt", "index.html", "z.txt"})) << order[0];
    for (const std::string& path : order) {
      EXPECT_EQ(read_resource(*pkg, path)->bytes, test::bytes_of(path)) << path;
      EXPECT_EQ(pkg->files.at(path).path, path);
    }
    // Only whole paths match: "a" is just the folder part of two entries, and "b.txt" the end of
    // one.
    EXPECT_FALSE(pkg->files.contains("a"));
    EXPECT_EQ(pkg->files.find("b.txt"), nullptr);
    // `at` throws for an unknown path, where `find` gives a null pointer.
    EXPECT_THROW((void)pkg->files.at("zz.txt"), std::out_of_range);
    EXPECT_EQ(*verify_all_resources(*pkg), 5u);
  }
}

TEST_F(RawPackages, DecompressionIsBoundedAndLengthsAreChecked) {
  test::RawPackage raw(2);
  raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
  // A long run of one letter packs into very few bytes, so the stored chunk is tiny next to what
  // it inflates to.
  const Bytes plain(100000, 'z');
  const Bytes packed = test::zstd_compress(plain);
  // Declares 10 bytes for a chunk that inflates to 100000.
  FileRecord bomb;
  // This record does not go through `add_chunked_file`, so its id, path and length are set by
  // hand. It is added to the manifest after its chunk, because the list takes a copy.
  bomb.id = 2;
  bomb.path = "bomb.bin";
  bomb.original_len = 10;
  // The hash is that of the full 100000 bytes, so it would agree with a complete decode; what must
  // stop the read is the declared length of 10.
  raw.append_forged_chunk(bomb, packed, true, 10, crypto::sha256(plain));
  raw.manifest.files.push_back(bomb);
  // The same without a stated size in the frame: stopped while streaming.
  FileRecord unsized;
  unsized.id = 3;
  unsized.path = "unsized.bin";
  unsized.original_len = 10;
  // With no size in the frame there is nothing to compare beforehand, so the limit has to hold
  // while the output grows.
  raw.append_forged_chunk(unsized, test::zstd_compress_unsized(plain), true, 10, crypto::sha256(plain));
  raw.manifest.files.push_back(unsized);
  // Two frames back to back are read to the end of the data.
  FileRecord frames;
  frames.id = 4;
  frames.path = "frames.bin";
  Bytes two = test::zstd_compress(test::bytes_of("first "));
  const Bytes second = test::zstd_compress_unsized(test::bytes_of("second"));
  two.insert(two.end(), second.begin(), second.end());
  // Six bytes from each frame. A decoder that stopped after the first frame would deliver 6 of the
  // 12.
  frames.original_len = 12;
  raw.append_forged_chunk(frames, two, true, 12, crypto::sha256(test::bytes_of("first second")));
  // This record is meant to be read successfully, so it needs a right hash for the whole file as
  // well.
  frames.hash = crypto::sha256(test::bytes_of("first second"));
  raw.manifest.files.push_back(frames);
  // Chunks that add up to less than the record declares.
  FileRecord shortfall;
  shortfall.id = 5;
  shortfall.path = "short.bin";
  // One TiB against a chunk of 5 bytes. The chunk itself is in order, so the difference shows only
  // in the sum.
  shortfall.original_len = 1ull << 40;  // never reserved
  const Bytes piece = test::bytes_of("piece");
  raw.append_forged_chunk(shortfall, piece, false, 5, crypto::sha256(piece));
  raw.manifest.files.push_back(shortfall);
  // A payload that is not zstd data although marked compressed.
  FileRecord garbled;
  garbled.id = 6;
  garbled.path = "garbled.bin";
  garbled.original_len = 5;
  // The tag fits and the length is plausible, so the decoder is the one to fail, which is reported
  // as Io and not as Integrity.
  raw.append_forged_chunk(garbled, piece, true, 5, crypto::sha256(piece));
  raw.manifest.files.push_back(garbled);
  // A chunk whose stored bytes lie past the end of the file.
  FileRecord beyond;
  beyond.id = 7;
  beyond.path = "beyond.bin";
  beyond.original_len = 5;
  raw.append_forged_chunk(beyond, piece, false, 5, crypto::sha256(piece));
  // Raised after the chunk was sealed; the read must run into the end of the file instead of
  // trusting this length for a buffer.
  beyond.chunks[0].encrypted_len = 1ull << 50;
  raw.manifest.files.push_back(beyond);

  auto pkg = open(raw.build());
  // False sizes in single records do not keep a package from opening; each one counts when its own
  // file is read.
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  EXPECT_EQ(read_resource(*pkg, "bomb.bin").error(), PackageError::integrity());
  EXPECT_EQ(read_resource(*pkg, "unsized.bin").error(), PackageError::integrity());
  EXPECT_EQ(read_resource(*pkg, "frames.bin")->bytes, test::bytes_of("first second"));
  EXPECT_EQ(read_resource(*pkg, "short.bin").error(), PackageError::integrity());
  EXPECT_EQ(read_resource(*pkg, "garbled.bin").error().kind, PackageErrorKind::Io);
  EXPECT_EQ(read_resource(*pkg, "beyond.bin").error().kind, PackageErrorKind::Io);
}

TEST_F(RawPackages, PerChunkReads) {
  test::RawPackage raw(2);
  const Bytes content = test::random_data(3000, 5);
  // The three lengths add up to the whole content, and each chunk is packed for itself, so any one
  // can be read alone.
  raw.add_chunked_file("index.html", content, {1000, 1000, 1000}, true);
  auto pkg = open(raw.build());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  auto entry = find_resource(*pkg, "/index.html");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->path, "index.html");
  // One open file serves the chunk reads below.
  auto file = open_package_file(*pkg);
  ASSERT_TRUE(file.has_value());
  for (std::size_t i = 0; i < 3; ++i) {
    auto chunk = read_chunk(*pkg, *file, *entry->record, i);
    ASSERT_TRUE(chunk.has_value());
    // Chunk i covers the bytes from 1000 * i up to 1000 * (i + 1), so the last one ends at 3000.
    EXPECT_EQ(*chunk, Bytes(content.begin() + static_cast<std::ptrdiff_t>(1000 * i),
                            content.begin() + static_cast<std::ptrdiff_t>(1000 * (i + 1))));
  }
  // The chunks are numbered from 0, so 3 is one past the last; it is answered with an error and
  // not read out of bounds.
  EXPECT_EQ(read_chunk(*pkg, *file, *entry->record, 3).error(), PackageError::integrity());
  EXPECT_EQ(find_resource(*pkg, "nope").error(), PackageError::invalid("resource not found: nope"));
}

// Sizes a package declares are bounded before anything is allocated for
// them, and verify refuses exactly what a read refuses.
TEST_F(RawPackages, DeclaredSizesAreBoundedForReadsAndVerify) {
  const PackageError too_large = PackageError::invalid("resource chunk is too large");
  struct Case {
    std::string name;
    std::uint16_t version;
    std::function<void(test::RawPackage&)> add;  // adds "x.bin"
    std::optional<PackageError> error;           // none: reads and verifies
  };
  // One byte more than a chunk may declare, and all zeros, so the packed form is far below that
  // limit: what counts is the length after unpacking.
  const Bytes zeros(kMaxChunkLen + 1, 0);
  const std::vector<Case> cases = {
      {"one chunk larger than the writer makes", 2,
       [&](test::RawPackage& r) { r.add_chunked_file("x.bin", zeros, {zeros.size()}, true); }, too_large},
      {"chunks of the writer's size", 2,
       [&](test::RawPackage& r) { r.add_chunked_file("x.bin", zeros, {kMaxChunkLen}, true); }, std::nullopt},
      {"hundreds of chunks declaring 4 GiB each", 2,
       [](test::RawPackage& r) {
         // The reference points into the manifest's file list, so the changes below end up in the
         // package.
         FileRecord& f = r.add_chunked_file("x.bin", test::bytes_of("tiny"), {});
         // The copies share the stored bytes of the first chunk, so the file stays small whatever
         // the records declare.
         for (int i = 0; i < 300; ++i) f.chunks.push_back(f.chunks[0]);
         for (ChunkRecord& c : f.chunks) c.original_len = 0xFFFFFFFFu;
         // 301 chunks of 4294967295 bytes make 1292785155795. The total agrees with the chunks, so
         // only the limit on a single chunk can refuse the record.
         f.original_len = f.chunks.size() * std::uint64_t{0xFFFFFFFFu};
       },
       too_large},
      {"one small chunk, the file's hash wrong", 2,
       [](test::RawPackage& r) { r.add_chunked_file("x.bin", test::random_data(3000, 5), {}).hash.fill(7); },
       PackageError::integrity()},
      {"one small chunk, its own hash wrong", 2,
       [](test::RawPackage& r) { r.add_chunked_file("x.bin", test::random_data(3000, 5), {}).chunks[0].hash.fill(7); },
       PackageError::integrity()},
      // The whole file's hash and the chunks' are checked side by side.
      {"several chunks, the whole file's hash wrong", 2,
       [](test::RawPackage& r) { r.add_chunked_file("x.bin", test::random_data(3000, 5), {1000, 1000}).hash.fill(7); },
       PackageError::integrity()},
      {"several chunks, a middle chunk's hash wrong", 2,
       [](test::RawPackage& r) {
         // The file's own hash is right here, so only the check of the single chunk can find the
         // fault.
         r.add_chunked_file("x.bin", test::random_data(3000, 5), {1000, 1000}).chunks[1].hash.fill(7);
       },
       PackageError::integrity()},
      {"format-1 block past its cap", 1,
       [](test::RawPackage& r) { r.add_block_file("x.bin", Bytes(kMaxBlockLen + 1, 'b'), true); }, too_large},
      {"format-1 block at its cap", 1,
       [](test::RawPackage& r) { r.add_block_file("x.bin", Bytes(kMaxBlockLen, 'b'), true); }, std::nullopt},
      {"format-1 block inflating past its length", 1,
       [](test::RawPackage& r) { r.add_block_file("x.bin", Bytes(100000, 'z'), true).original_len = 10; },
       PackageError::integrity()},
      {"format-1 block that is not zstd data", 1,
       [](test::RawPackage& r) {
         // Stored plain and marked as compressed only afterwards: the seal still fits, and the
         // decoder meets a run of the letter z where a frame should begin.
         FileRecord& f = r.add_block_file("x.bin", Bytes(5000, 'z'), false);
         f.compressed = true;
       },
       PackageError::io("zstd: Unknown frame descriptor")},
      {"format-1 block with a damaged tag", 1,
       [](test::RawPackage& r) {
         r.add_block_file("x.bin", Bytes(3 << 20, 'z'), true);
         // The block was added last, so the last data byte is the end of its seal. At 3 MiB
         // unpacked, the verdict still has to be that of the tag.
         r.data.back() ^= 1;
       },
       PackageError::authentication()},
  };
  for (const Case& c : cases) {
    test::RawPackage raw(c.version);
    // Opening demands the entry page, and the version decides whether it is stored as a block or
    // in chunks.
    if (c.version == 1) {
      raw.add_block_file("index.html", test::bytes_of("<html></html>"), false);
    } else {
      raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
    }
    c.add(raw);
    auto pkg = open(raw.build());
    ASSERT_TRUE(pkg.has_value()) << c.name << ": " << pkg.error().message();
    auto read = read_resource(*pkg, "x.bin");
    // Checks the same package right after the read, so a refused read also must not disturb what
    // follows.
    auto verified = verify_all_resources(*pkg);
    if (!c.error) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error().message();
      // The entry page and `x.bin`; a failure counts as 0 here and so cannot pass.
      EXPECT_EQ(verified.value_or(0), 2u) << c.name << ": " << (verified ? "" : verified.error().message());
      continue;
    }
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(read.error(), *c.error) << c.name << ": " << read.error().message();
    ASSERT_FALSE(verified.has_value()) << c.name;
    EXPECT_EQ(verified.error(), *c.error) << c.name << ": " << verified.error().message();
  }
}

// Streamed reads hand a chunk's last bytes out only once its hash has
// passed, and the file's last bytes only once the whole file's hash has: a
// reader passing pieces on never passes on a failing chunk, or a failing
// file, whole.
TEST_F(RawPackages, PieceStreamsHoldBackWhatIsNotChecked) {
  // `pieces` lists the sizes that come out before the end or the error, so it states exactly how
  // much an unchecked file may reveal.
  struct Case {
    std::string name;
    std::uint16_t version;
    std::function<void(test::RawPackage&, const Bytes&)> add;  // adds "x.bin" holding the content
    std::vector<std::size_t> pieces;                           // handed out before the end or the error
    std::optional<PackageError> error;
  };
  const Bytes content = test::random_data(3000, 9);
  // With the file's hash wrong, three chunks give 1000 and 1000 and then the error, since the
  // third piece would complete the file. With a single chunk its end is the end of the file, so
  // nothing comes out at all. A wrong hash in the middle chunk stops the stream after the first
  // 1000.
  const std::vector<Case> cases = {
      {"three chunks",
       2,
       [](test::RawPackage& r, const Bytes& b) { r.add_chunked_file("x.bin", b, {1000, 1000}); },
       {1000, 1000, 1000},
       std::nullopt},
      {"three packed chunks",
       2,
       [](test::RawPackage& r, const Bytes& b) { r.add_chunked_file("x.bin", b, {1000, 1000}, true); },
       {1000, 1000, 1000},
       std::nullopt},
      {"one chunk",
       2,
       [](test::RawPackage& r, const Bytes& b) { r.add_chunked_file("x.bin", b, {}); },
       {3000},
       std::nullopt},
      {"format-1 block",
       1,
       [](test::RawPackage& r, const Bytes& b) { r.add_block_file("x.bin", b, true); },
       {3000},
       std::nullopt},
      {"whole file's hash wrong: fails at the last piece",
       2,
       [](test::RawPackage& r, const Bytes& b) { r.add_chunked_file("x.bin", b, {1000, 1000}).hash.fill(7); },
       {1000, 1000},
       PackageError::integrity()},
      {"one chunk, the file's hash wrong",
       2,
       [](test::RawPackage& r, const Bytes& b) { r.add_chunked_file("x.bin", b, {}).hash.fill(7); },
       {},
       PackageError::integrity()},
      {"middle chunk's hash wrong",
       2,
       [](test::RawPackage& r, const Bytes& b) { r.add_chunked_file("x.bin", b, {1000, 1000}).chunks[1].hash.fill(7); },
       {1000},
       PackageError::integrity()},
      {"packed chunk longer than declared",
       2,
       [](test::RawPackage& r, const Bytes& b) {
         auto& f = r.add_chunked_file("x.bin", Bytes(b.begin(), b.begin() + 2000), {1000});
         // 1001 bytes in a chunk that declares 1000. The hash covers the full 1001, so it does not
         // give the chunk away.
         const Bytes longer(b.begin() + 1000, b.begin() + 2001);
         r.append_forged_chunk(f, test::zstd_compress(longer), true, 1000, crypto::sha256(longer));
         // Three times the declared 1000, so the record's total agrees with its chunks and the
         // surplus byte is the only thing wrong.
         f.original_len = 3000;
       },
       {1000, 1000},
       PackageError::integrity()},
  };
  for (const Case& c : cases) {
    test::RawPackage raw(c.version);
    if (c.version == 1) {
      raw.add_block_file("index.html", test::bytes_of("<html></html>"), false);
    } else {
      raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
    }
    c.add(raw, content);
    auto pkg = open(raw.build());
    ASSERT_TRUE(pkg.has_value()) << c.name << ": " << pkg.error().message();
    auto stream = PieceStream::start(*pkg, pkg->files.at("x.bin"));
    ASSERT_TRUE(stream.has_value()) << c.name << ": " << stream.error().message();
    std::vector<std::size_t> pieces;
    Bytes got;
    // `next` gives a piece, an empty piece at the proper end, or an error.
    while (true) {
      auto piece = stream->next();
      if (!piece) {
        ASSERT_TRUE(c.error.has_value()) << c.name << ": " << piece.error().message();
        EXPECT_EQ(piece.error(), *c.error) << c.name;
        // A caller that asks again after an error must not get the held-back bytes or an empty
        // piece, which would look like a proper end.
        EXPECT_FALSE(stream->next().has_value()) << c.name << ": a failed stream stays failed";
        EXPECT_TRUE(stream->done()) << c.name;
        break;
      }
      if (piece->empty()) {
        EXPECT_FALSE(c.error.has_value()) << c.name;
        EXPECT_TRUE(stream->done()) << c.name;
        break;
      }
      pieces.push_back(piece->size());
      got.insert(got.end(), piece->begin(), piece->end());
    }
    EXPECT_EQ(pieces, c.pieces) << c.name;
    // Compares as many bytes as came out, so after an error they must still be the true beginning
    // of the content.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin())) << c.name;
  }
}

// Large chunks are read and opened one ahead while the current one is
// handed out: a damaged later chunk still fails only when it is reached,
// after every byte before it, and a stream dropped midway (its read ahead
// still running) ends cleanly.
TEST_F(RawPackages, PieceStreamsReadAheadYetFailInOrder) {
  const std::size_t chunk = 1 << 20;
  const Bytes content = test::random_data(3 * chunk, 11);
  for (const bool packed : {false, true}) {
    // 1 and 2 name the chunk to damage; 9 lies past the three chunks and means that nothing is
    // damaged.
    for (const std::size_t damaged : {std::size_t{1}, std::size_t{2}, std::size_t{9}}) {
      test::RawPackage raw(2);
      raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
      // Two lengths are given and the remaining bytes form the third chunk.
      raw.add_chunked_file("x.bin", content, {chunk, chunk}, packed);
      Bytes bytes = raw.build();
      // `files[1]` is `x.bin`, because the entry page was added first.
      if (damaged < 3) bytes[raw.stub.size() + raw.manifest.files[1].chunks[damaged].offset + 5] ^= 0x20;
      auto pkg = open(bytes);
      ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
      const std::string name = std::string(packed ? "packed" : "stored") + ", damaged " + std::to_string(damaged);
      auto stream = PieceStream::start(*pkg, pkg->files.at("x.bin"));
      ASSERT_TRUE(stream.has_value()) << name;
      Bytes got;
      std::optional<PackageError> failure;
      while (true) {
        auto piece = stream->next();
        if (!piece) {
          failure = piece.error();
          break;
        }
        if (piece->empty()) break;
        got.insert(got.end(), piece->begin(), piece->end());
      }
      if (damaged < 3) {
        EXPECT_EQ(failure, PackageError::authentication()) << name;
        // Everything before the damaged chunk came out, and nothing of it.
        EXPECT_EQ(got.size(), damaged * chunk) << name;
      } else {
        EXPECT_FALSE(failure.has_value()) << name;
        EXPECT_EQ(got.size(), content.size()) << name;
      }
      EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin())) << name;
      // Dropped after its first piece, with the next chunk being read.
      auto dropped = PieceStream::start(*pkg, pkg->files.at("x.bin"));
      // The stream goes out of scope at the end of this round, before the package it reads from,
      // so its destructor has to deal with a read ahead that is still running.
      ASSERT_TRUE(dropped.has_value());
      ASSERT_TRUE(dropped->next().has_value()) << name;
    }
  }
}

// A small package whose file declares 1 GiB (256 full chunks, within the
// format's limits) is streamed holding one sealed chunk and a few pieces,
// never anything near the declared length; large contents come in pieces
// well below a chunk.
TEST_F(RawPackages, PieceStreamsHoldAFewPiecesWhateverTheDeclaredLength) {
  test::RawPackage raw(2);
  raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
  // The records repeat one stored chunk of zeros, so 256 chunks are declared while the file holds
  // the data once.
  raw.add_repeated_chunk_file("huge.bin", Bytes(kMaxChunkLen, 0), 256, true);
  auto pkg = open(raw.build());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  // Started after the opening, so the manifest and the table do not count, only what the stream
  // allocates.
  const test::AllocationMeter meter;
  auto stream = PieceStream::start(*pkg, pkg->files.at("huge.bin"));
  ASSERT_TRUE(stream.has_value());
  // The loop adds up sizes and keeps no bytes; collecting them would spoil the measurement.
  std::uint64_t total = 0;
  std::size_t largest = 0;
  while (true) {
    auto piece = stream->next();
    ASSERT_TRUE(piece.has_value()) << piece.error().message();
    if (piece->empty()) break;
    total += piece->size();
    largest = std::max(largest, piece->size());
  }
  EXPECT_EQ(total, std::uint64_t{256} * kMaxChunkLen);
  // With chunks of 4 MiB a piece may have at most 1 MiB.
  EXPECT_LE(largest, kMaxChunkLen / 4);
  // 16 MiB is 1/64 of the declared length, with room for read-ahead and decoder buffers.
  EXPECT_LT(meter.peak_above_start(), std::size_t{16} << 20);
}

// Verifying runs records on several workers, yet reports the failure a
// check of one record after the other would meet first (the index's order).
TEST_F(RawPackages, VerifyReportsTheFirstFailureInIndexOrder) {
  // Runs with both kinds in both places: an implementation that always preferred one kind of error
  // would pass one round and fail the other.
  for (const bool auth_first : {true, false}) {
    test::RawPackage raw(2);
    raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
    for (int i = 0; i < 100; ++i) {
      char name[16];
      // Three digits keep the byte order of the names equal to the order of their numbers, so f040
      // comes before f070 in the index.
      std::snprintf(name, sizeof name, "f%03d.txt", i);
      FileRecord& f = raw.add_chunked_file(name, test::random_data(500, static_cast<unsigned>(i)), {});
      const bool early = i == 40;
      const bool late = i == 70;
      // A changed nonce in the record no longer fits the sealed chunk, while the chunk's data
      // stays as it was.
      if ((early && auth_first) || (late && !auth_first)) f.chunks[0].nonce[0] ^= 1;  // Authentication
      if ((early && !auth_first) || (late && auth_first)) f.hash.fill(7);             // Integrity
    }
    auto pkg = open(raw.build());
    ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
    const auto verified = verify_all_resources(*pkg);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), auth_first ? PackageError::authentication() : PackageError::integrity());
  }
}

TEST_F(RawPackages, ManifestRegionIsBounded) {
  test::RawPackage raw(2);
  raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
  Bytes json = *serialize_manifest(raw.manifest);
  // The padding alone is as long as the limit, so the region exceeds it whatever the JSON itself
  // takes.
  json.insert(json.end(), kMaxManifestLen, ' ');  // white space the reader would accept
  auto r = open(raw.build_with_manifest_json(json));
  ASSERT_FALSE(r.has_value());
  // The limit on the region answers first, not the parser's complaint about bulk beyond the
  // records.
  EXPECT_EQ(r.error(), PackageError::invalid("manifest is too large"));
}

// A package of `count` small files besides the entry page.
test::RawPackage many_files(std::size_t count) {
  // Forty files share a folder: number 49999 goes into pkg-1249, since 49999 / 40 is 1249. Each
  // page holds its own number, so a wrong lookup shows.
  test::RawPackage raw(2);
  raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
  for (std::size_t i = 0; i < count; ++i) {
    raw.add_chunked_file("doc/pkg-" + std::to_string(i / 40) + "/file-" + std::to_string(i) + ".html",
                         test::bytes_of("page " + std::to_string(i)), {});
  }
  return raw;
}

// A book of 50,000 files has a manifest past the old 16 MiB limit; it is
// read in pieces and its records go straight into the lookup.
TEST_F(RawPackages, ManifestsOfTensOfThousandsOfFilesOpen) {
  const Bytes program = many_files(50000).build();
  const auto footer = *parse_footer(std::span(program).last(kFooterLen));
  // Guards the test itself: if the records became shorter, the manifest could slip below the size
  // that this test is about.
  ASSERT_GT(footer.manifest_len, 16u << 20);
  ASSERT_LE(footer.manifest_len, kMaxManifestLen);
  auto pkg = open(program);
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  // The 50,000 files and the entry page.
  EXPECT_EQ(pkg->files.size(), 50001u);
  // The last and the first file, so both ends of the table are looked up.
  EXPECT_EQ(read_resource(*pkg, "doc/pkg-1249/file-49999.html")->bytes, test::bytes_of("page 49999"));
  EXPECT_EQ(read_resource(*pkg, "doc/pkg-0/file-0.html")->bytes, test::bytes_of("page 0"));
}

// A manifest read in pieces and altered anywhere is refused whole, with the
// tag's verdict before anything its text says: none of its records is used.
TEST_F(RawPackages, AlteredManifestsReadInPiecesAreRefusedWhole) {
  const Bytes program = many_files(2000).build();
  const auto footer = *parse_footer(std::span(program).last(kFooterLen));
  const std::size_t manifest_at = static_cast<std::size_t>(footer.manifest_offset);
  const std::size_t manifest_end = manifest_at + static_cast<std::size_t>(footer.manifest_len);
  ASSERT_GT(footer.manifest_len, 4u * 64 * 1024);  // several pieces
  struct Case {
    std::string name;
    std::size_t at;
    PackageError error;
  };
  // The 12 bytes of nonce are skipped to get into the ciphertext. 70000 lies past the first 64 KiB
  // and so in the second piece. The byte 17 from the end still belongs to the text, and the last
  // one to the tag.
  const std::vector<Case> cases = {
      {"first piece", manifest_at + 12 + 100, PackageError::authentication()},
      {"second piece", manifest_at + 12 + 70000, PackageError::authentication()},
      {"last piece", manifest_end - 17, PackageError::authentication()},
      {"tag", manifest_end - 1, PackageError::authentication()},
      {"hash in the footer", program.size() - kFooterLen + 120, PackageError::integrity()},
  };
  for (const Case& c : cases) {
    Bytes altered = program;
    altered[c.at] ^= 0x20;
    auto r = open(altered);
    ASSERT_FALSE(r.has_value()) << c.name;
    // The earlier pieces may be parsed before the tag is known, yet the answer must be the failed
    // authentication and never a parse error from garbled text.
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The unaltered file still opens, so the failures above come from the flipped bits.
  EXPECT_TRUE(open(program).has_value());
}

// Large pieces are decoded in steps while a second thread hashes them; the
// verdicts must be those of a whole decode.
TEST_F(RawPackages, LargePiecesKeepTheirVerdictsWhileDecodedInSteps) {
  test::RawPackage raw(2);
  raw.add_chunked_file("index.html", test::bytes_of("<html></html>"), {});
  const Bytes big = test::random_data(3 << 20, 7);
  Bytes text(3 << 20, 0);
  // Eleven characters over and over: this packs well, unlike the random data of `big`.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("pages turn "[i % 11]);
  // 3 << 19 is one and a half MiB, half of the text.
  const Bytes first_half(text.begin(), text.begin() + (3 << 19));
  Bytes cut = test::zstd_compress(text);
  // Keeps the frame's beginning and loses its end, so decoding starts well and then runs out of
  // input.
  cut.resize(cut.size() / 2);
  Bytes two = test::zstd_compress(first_half);
  // The first frame states its size and the second does not; together they must give the whole
  // text.
  const Bytes rest = test::zstd_compress_unsized(Bytes(text.begin() + (3 << 19), text.end()));
  two.insert(two.end(), rest.begin(), rest.end());
  Bytes flipped_hash_src = big;
  // One bit off from `big`, so its hash does not fit the stored bytes.
  flipped_hash_src[12345] ^= 1;

  struct Case {
    const char* path;
    Bytes payload;
    bool compressed;
    std::uint32_t declared;
    Bytes hashed;  // what the chunk's and the file's hash are of
    std::optional<PackageErrorKind> fails;
  };
  // `longer.bin` inflates to 3 MiB but declares 2, with the hash of just those first 2 MiB, so a
  // reader that cut the output short would find the hash right. `shorter.bin` gives 1.5 MiB for a
  // declared 2, with the hash of what really comes out. In both only the length is wrong.
  const std::vector<Case> cases = {
      {"stored.bin", big, false, 3 << 20, big, std::nullopt},
      {"packed.bin", test::zstd_compress(text), true, 3 << 20, text, std::nullopt},
      {"frames.bin", two, true, 3 << 20, text, std::nullopt},
      {"longer.bin", test::zstd_compress_unsized(text), true, 2 << 20, Bytes(text.begin(), text.begin() + (2 << 20)),
       PackageErrorKind::Integrity},
      {"shorter.bin", test::zstd_compress_unsized(first_half), true, 2 << 20, first_half, PackageErrorKind::Integrity},
      {"cut.bin", cut, true, 3 << 20, text, PackageErrorKind::Io},
      {"wrong-hash.bin", big, false, 3 << 20, flipped_hash_src, PackageErrorKind::Integrity},
      {"wrong-hash-packed.bin", test::zstd_compress(text), true, 3 << 20, first_half, PackageErrorKind::Integrity},
  };
  // Starts at 10 to keep clear of the id that the entry page got.
  std::uint64_t id = 10;
  for (const Case& c : cases) {
    FileRecord record;
    record.id = id++;
    record.path = c.path;
    record.original_len = c.declared;
    raw.append_forged_chunk(record, c.payload, c.compressed, c.declared, crypto::sha256(c.hashed));
    // Each file is one chunk, so the file's hash and the chunk's are of the same bytes.
    record.hash = crypto::sha256(c.hashed);
    raw.manifest.files.push_back(record);
  }
  Bytes bytes = raw.build();
  auto pkg = open(bytes);
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  auto file = open_package_file(*pkg);
  ASSERT_TRUE(file);
  for (const Case& c : cases) {
    auto whole = read_resource(*pkg, c.path);
    // The same data by the other way in: a single chunk must get the same verdict as the whole
    // file.
    auto chunk = read_chunk(*pkg, *file, pkg->files.at(c.path), 0);
    if (c.fails) {
      ASSERT_FALSE(whole) << c.path;
      EXPECT_EQ(whole.error().kind, *c.fails) << c.path << ": " << whole.error().message();
      ASSERT_FALSE(chunk) << c.path;
      EXPECT_EQ(chunk.error().kind, *c.fails) << c.path;
    } else {
      ASSERT_TRUE(whole) << c.path << ": " << whole.error().message();
      EXPECT_EQ(whole->bytes, c.hashed) << c.path;
      ASSERT_TRUE(chunk) << c.path;
      EXPECT_EQ(*chunk, c.hashed) << c.path;
    }
  }
  // Reads on several threads at once share the kept helper threads (more
  // readers than kept helpers start more); each still gets its own verdict.
  {
    // One text for each thread, in a vector that does not grow, so the threads write without a
    // lock.
    std::vector<std::string> outcomes(8);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < outcomes.size(); ++t) {
      // `t` is copied because the loop changes it; the rest is shared by reference and outlives
      // the threads, which are joined below.
      readers.emplace_back([&, t] {
        // Good and bad files are read side by side, so a verdict that reached the wrong reader
        // would show as "wrong".
        const char* path = t % 2 == 0 ? "packed.bin" : "wrong-hash-packed.bin";
        for (int round = 0; round < 2; ++round) {
          auto got = read_resource(*pkg, path);
          const bool right =
              t % 2 == 0 ? got && got->bytes == text : !got && got.error().kind == PackageErrorKind::Integrity;
          outcomes[t] += right ? "ok " : "wrong ";
        }
      });
    }
    // The outcomes may be looked at only after the join, when no thread writes to them any more.
    for (auto& reader : readers) reader.join();
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "ok ok ");
  }
  // A flipped ciphertext byte of a large chunk fails authentication, also
  // where the decoder reads the packed payload before its tag is checked
  // (early, late, in the tag) and would fail on the garbage itself.
  const auto stored_at = [&](const char* path) {
    // Gives a position in the whole file: the stub comes first, then the data that the offset
    // counts in.
    const ChunkRecord& c = pkg->files.at(path).chunks[0];
    return static_cast<std::size_t>(raw.stub.size() + c.offset);
  };
  const std::size_t packed_len = static_cast<std::size_t>(pkg->files.at("packed.bin").chunks[0].encrypted_len);
  // This flip stays in place for the rest of the test; the loop below changes `packed.bin` and
  // restores it in each round.
  bytes[stored_at("stored.bin") + 100000] ^= 0x40;
  for (std::size_t at : {std::size_t{20}, packed_len / 2, packed_len - 20, packed_len - 1}) {
    bytes[stored_at("packed.bin") + at] ^= 0x40;
    auto damaged = open(bytes);
    ASSERT_TRUE(damaged);
    // Garbage in the packed data may make the decoder fail first, which alone would read as Io.
    // The tag's verdict must win, as the caller should not take altered data for a badly packed
    // file.
    EXPECT_EQ(read_resource(*damaged, "packed.bin").error(), PackageError::authentication()) << at;
    // A second flip of the same bit restores the byte, so the next round tests one damaged spot
    // and not two.
    bytes[stored_at("packed.bin") + at] ^= 0x40;
  }
  // `packed.bin` is whole again here, and the flipped byte in `stored.bin` is what remains.
  auto damaged = open(bytes);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(read_resource(*damaged, "stored.bin").error(), PackageError::authentication());
  // Verifying stops at the first failing record in index order.
  EXPECT_EQ(verify_all_resources(*damaged).error().kind, PackageErrorKind::Io);  // "cut.bin" sorts first
}

}  // namespace
}  // namespace zeft
