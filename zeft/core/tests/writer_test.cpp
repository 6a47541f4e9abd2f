/*
 * Packs small book directories made on the spot and checks the result from several sides: the
 * summary pack_book returns, the records open_package reads back, and in one test the raw bytes of
 * the program file, decrypted chunk by chunk. Most pack tests start from a fresh fixture holding
 * index.html, so the tests share no book. Refusals are checked both by the exact error and by what
 * is left on disk. The last part leaves packing aside and drives the media type table and the
 * low-level file reads directly, with sizes and buffers small enough to count the reads by hand.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

#include "source_chunks.hpp"
#include "test_support.hpp"

namespace zeft {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Hands on the packer's error unchanged, so a caller sees one result whichever step failed. What
// is packed and where it lands depends on the options alone.
PackageResult<OpenPackage> pack_and_open(const test::BookDir&, const PackOptions& options) {
  auto summary = pack_book(options);
  if (!summary) return std::unexpected(summary.error());
  return open_package(options.output_path);
}

// The file count of 6 is the five files added here plus the index.html that the fixture brings,
// and the empty file counts like any other.
TEST(PackBook, SummaryAndRecordLayout) {
  test::BookDir book;
  book.add("assets/book-config.js", "window.__QV_BOOK_CONFIG__ = {};");
  book.add("assets/a-empty.txt", Bytes{});
  book.add("assets/small.txt", Bytes(511, 'a'));
  book.add("assets/threshold.txt", Bytes(512, 'a'));
  book.add("assets/random.bin", test::random_data(4096, 2));
  auto summary = pack_book(book.options());
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_EQ(summary->output_path, book.output());
  EXPECT_EQ(summary->file_count, 6u);
  // 31 is the length of the config script text. The empty file adds nothing, and the size of
  // index.html is taken from disk so that the fixture's text can change without touching this sum.
  EXPECT_EQ(summary->source_bytes, 31u + 511 + 512 + 4096 + fs::file_size(book.root() / "index.html"));
  EXPECT_EQ(summary->output_bytes, fs::file_size(book.output()));
  EXPECT_FALSE(fs::exists(staging_path_for(book.output())));
  EXPECT_TRUE((fs::status(book.output()).permissions() & fs::perms::owner_exec) != fs::perms::none);

  // The book program begins with the stub, untouched.
  const Bytes program = test::read_file(book.output());
  EXPECT_EQ(Bytes(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(test::kRunnerBytes.size())),
            test::bytes_of(test::kRunnerBytes));

  auto pkg = open_package(book.output());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  // Ids follow byte order of the paths: "assets/..." before "index.html".
  std::vector<std::string> order;
  // Iterating the files gives path order, so ids must run 1, 2, 3 and so on without a gap along
  // this list.
  for (const FileRecord& record : pkg->files) order.push_back(record.path);
  std::uint64_t id = 0;
  for (const std::string& path : order) EXPECT_EQ(pkg->files.at(path).id, ++id) << path;
  EXPECT_LT(pkg->files.at("assets/book-config.js").id, pkg->files.at("index.html").id);

  // An empty file gets a record but no chunk, so its hash is that of empty input and its stored
  // length is 0, without even a tag. It sorts just before book-config.js, which is why both share
  // one offset.
  const FileRecord& empty = pkg->files.at("assets/a-empty.txt");
  EXPECT_TRUE(empty.chunks.empty());
  EXPECT_EQ(empty.original_len, 0u);
  EXPECT_EQ(empty.encrypted_len, 0u);
  EXPECT_EQ(empty.hash, crypto::sha256({}));
  // An empty file sits where the next file's data begins.
  EXPECT_EQ(empty.offset, pkg->files.at("assets/book-config.js").offset);

  struct Expect {
    std::string path;
    bool compressed;
  };
  // The three files cover the ways a chunk ends up packed or plain. 511 equal bytes would shrink
  // well but lie below the threshold, 512 reach it and are compressed, and 4096 random bytes are
  // long enough but get no shorter under zstd, so they are stored as they are.
  for (const Expect& e :
       std::vector<Expect>{{"assets/small.txt", false}, {"assets/threshold.txt", true}, {"assets/random.bin", false}}) {
    const FileRecord& r = pkg->files.at(e.path);
    ASSERT_EQ(r.chunks.size(), 1u) << e.path;
    EXPECT_EQ(r.chunks[0].compressed, e.compressed) << e.path;
    // In the chunked format the compression flag and the nonce live in each chunk record; the
    // fields of the same name on the file stay false and zero.
    EXPECT_FALSE(r.compressed);
    EXPECT_EQ(r.nonce, Nonce{});
    EXPECT_EQ(r.offset, r.chunks[0].offset);
    EXPECT_EQ(r.encrypted_len, r.chunks[0].encrypted_len);
    if (!e.compressed) {
      // Encryption adds only the tag, so an uncompressed chunk of 511 bytes is stored as 511 +
      // kTagLen.
      EXPECT_EQ(r.chunks[0].encrypted_len, r.original_len + kTagLen) << e.path;
    }
  }
  EXPECT_EQ(pkg->files.at("assets/book-config.js").mime, "text/javascript");
  EXPECT_EQ(pkg->files.at("assets/random.bin").mime, "application/octet-stream");
  EXPECT_EQ(*verify_all_resources(*pkg), 6u);
}

// 10 MiB is 10485760 bytes: two full chunks of 4194304 leave 2097152 for the third, which is
// stored short and not padded.
TEST(PackBook, TenMebibytesGiveThreeChunks) {
  test::BookDir book;
  Bytes big(10 * 1024 * 1024);
  // A fixed formula gives the same bytes on every run: i * 31 cycles every 256 bytes, and i >> 12
  // alters the pattern every 4096.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 12));
  book.add("media/big.bin", big);
  auto pkg = pack_and_open(book, book.options());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  const FileRecord& r = pkg->files.at("media/big.bin");
  ASSERT_EQ(r.chunks.size(), 3u);
  EXPECT_EQ(r.chunks[0].original_len, 4194304u);
  EXPECT_EQ(r.chunks[1].original_len, 4194304u);
  EXPECT_EQ(r.chunks[2].original_len, 2097152u);
  EXPECT_EQ(r.chunks[1].offset, r.chunks[0].offset + r.chunks[0].encrypted_len);
  auto file = open_package_file(*pkg);
  // Reads the last chunk by its index alone, without the two before it. It must match the tail of
  // the source from byte 8388608 on.
  EXPECT_EQ(*read_chunk(*pkg, *file, r, 2), Bytes(big.end() - 2097152, big.end()));
  EXPECT_EQ(read_resource(*pkg, "media/big.bin")->bytes, big);
}

// Chunks are sealed on several threads but land in file order, back to back,
// with the same layout every run; every file reads back whole.
TEST(PackBook, ChunksLandInFileOrderWhateverThreadSealsThem) {
  test::BookDir book;
  std::map<std::string, Bytes> contents;
  // Sizes sit on both sides of the compression threshold and of the chunk limit. Ten sizes against
  // a random file at every third index means that over 30 files each size occurs once with random
  // bytes and twice with one repeated letter, so both stored forms are met.
  const std::size_t sizes[] = {0, 1, 511, 512, 700, 4096, 70000, kChunkSize, kChunkSize + 1, 2 * kChunkSize + 3};
  for (int i = 0; i < 30; ++i) {
    const std::size_t size = sizes[static_cast<std::size_t>(i) % std::size(sizes)];
    Bytes data = i % 3 == 0 ? test::random_data(size, static_cast<unsigned>(i))
                            : Bytes(size, static_cast<std::uint8_t>('a' + i % 26));
    char name[32];
    std::snprintf(name, sizeof name, "p/file-%02d.bin", i);
    book.add(name, data);
    // The move must come after book.add, which still needs the data.
    contents[name] = std::move(data);
  }
  // Keeps only what must repeat between runs. Nonces are left out because each run draws new ones,
  // so comparing whole records would fail on a correct package.
  auto layout = [](const OpenPackage& pkg) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, bool, std::uint64_t>> out;  // id, plain, packed, stored
    for (const FileRecord& r : pkg.files)
      for (const ChunkRecord& c : r.chunks) out.emplace_back(r.id, c.original_len, c.compressed, c.encrypted_len);
    return out;
  };
  auto first = pack_and_open(book, book.options());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  std::uint64_t expected_offset = 0;
  // One running offset across files and chunks shows that nothing overlaps and no gap is left. An
  // empty file must carry the current offset too, although it does not advance it.
  for (const FileRecord& r : first->files) {  // path order is id order and file order
    const std::string& path = r.path;
    EXPECT_EQ(r.offset, expected_offset) << path;
    for (const ChunkRecord& c : r.chunks) {
      EXPECT_EQ(c.offset, expected_offset) << path;
      expected_offset += c.encrypted_len;
    }
    // index.html comes from the fixture and is not in the map, so its bytes are not compared here;
    // it is also the + 1 in the count below.
    if (contents.contains(path)) {
      EXPECT_EQ(read_resource(*first, path)->bytes, contents[path]) << path;
    }
  }
  EXPECT_EQ(*verify_all_resources(*first), contents.size() + 1);
  auto options = book.options();
  options.output_path = book.dir / "again";
  auto second = pack_and_open(book, options);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(layout(*first), layout(*second));
}

// Whatever the packer does to go fast (reading ahead, sealing many small
// files together, buffering its writes), every chunk must come out exactly
// as the format rule makes it: 4 MiB pieces of each file in path order, back
// to back; zstd level 8 kept only when shorter; and the sealed payload
// decrypting to those very bytes.
TEST(PackBook, EveryChunkIsWhatTheFormatRuleMakes) {
  test::BookDir book;
  // The map sorts its keys by bytes, the same order the package uses, so the two can later be
  // walked side by side.
  std::map<std::string, Bytes> contents;
  const std::size_t sizes[] = {0,
                               1,
                               511,
                               512,
                               3000,
                               4096,
                               65536,
                               65537,
                               131071,
                               131072,
                               131073,
                               262144,
                               262145,
                               1u << 20,
                               kChunkSize,
                               kChunkSize + 1,
                               kChunkSize + 131072};
  // Makes compressible text that is the same for a given seed. A simple generator steps once per
  // word and picks one of seven words from its upper bits, since the low bits of such a generator
  // repeat quickly. The last word is cut off where the size is reached.
  auto text_of = [](std::size_t size, unsigned seed) {
    Bytes out(size);
    static const char* words[] = {"page ", "turn ", "light ", "book ", "the ", "spine ", "shelf "};
    unsigned r = seed;
    for (std::size_t i = 0; i < size;) {
      r = r * 1103515245u + 12345u;
      for (const char* w = words[(r >> 16) % 7]; *w != 0 && i < size; ++w) out[i++] = static_cast<std::uint8_t>(*w);
    }
    return out;
  };
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const unsigned seed = static_cast<unsigned>(i + 1);
    // Indexes 3, 7, 11 and 15 get random bytes, that is the sizes 512, 65537, 262144 and
    // kChunkSize + 1; the other sizes get text.
    Bytes data = i % 4 == 3 ? test::random_data(sizes[i], seed) : text_of(sizes[i], seed);
    const std::string name = "sized/f-" + std::to_string(100 + i) + ".bin";
    book.add(name, data);
    contents[name] = std::move(data);
  }
  // Many small files, more than any batch of them holds.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "small/s-" + std::to_string(1000 + i) + ".html";
    // Sizes run from 200 up to at most 6199. The first four files have 200, 297, 394 and 491 bytes
    // and stay below the compression threshold, while the fifth, with 588, is over it.
    Bytes data = text_of(static_cast<std::size_t>(200 + (i * 97) % 6000), static_cast<unsigned>(1000 + i));
    book.add(name, data);
    contents[name] = std::move(data);
  }
  // The fixture's own file must be in the map as well, or the side-by-side walk below would be one
  // entry out of step.
  contents["index.html"] = test::read_file(book.root() / "index.html");

  auto pkg = pack_and_open(book, book.options());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  // This has to stop the test on a mismatch: the loop advances an iterator over the map once per
  // record and would otherwise run past its end.
  ASSERT_EQ(pkg->files.size(), contents.size());
  const Bytes program = test::read_file(book.output());
  std::uint64_t offset = 0;
  std::uint64_t id = 0;
  auto expected = contents.begin();
  for (const FileRecord& r : pkg->files) {
    // A wrong path ends the test at once, because each later check would compare the record with
    // another file's bytes.
    ASSERT_EQ(r.path, expected->first);
    const Bytes& plain = expected->second;
    ++expected;
    EXPECT_EQ(r.id, ++id) << r.path;
    EXPECT_EQ(r.offset, offset) << r.path;
    EXPECT_EQ(r.original_len, plain.size()) << r.path;
    EXPECT_EQ(r.hash, crypto::sha256(plain)) << r.path;
    EXPECT_FALSE(r.compressed);
    EXPECT_EQ(r.nonce, Nonce{});
    // Rounds up: 0 bytes give 0 chunks, kChunkSize gives 1 and kChunkSize + 1 gives 2, the second
    // holding a single byte.
    const std::size_t count = (plain.size() + kChunkSize - 1) / kChunkSize;
    ASSERT_EQ(r.chunks.size(), count) << r.path;
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const ChunkRecord& c = r.chunks[i];
      const std::size_t from = i * kChunkSize;
      const Bytes piece(plain.begin() + static_cast<std::ptrdiff_t>(from),
                        plain.begin() + static_cast<std::ptrdiff_t>(std::min(plain.size(), from + kChunkSize)));
      // Rebuilds the expected payload independently of the packer: the plain piece stands unless
      // it reaches the threshold and its zstd form is strictly shorter. This compares lengths byte
      // for byte, so it relies on the packer and the test helper using the same level and frame
      // settings.
      Bytes payload = piece;
      if (piece.size() >= kCompressionThreshold) {
        Bytes packed = test::zstd_compress(piece, kZstdLevel);
        if (!packed.empty() && packed.size() < piece.size()) payload = std::move(packed);
      }
      EXPECT_EQ(c.offset, offset) << r.path << " chunk " << i;
      EXPECT_EQ(c.original_len, piece.size()) << r.path << " chunk " << i;
      // Comparing lengths is enough to tell the forms apart, since a packed payload was kept only
      // when shorter. A tie counts as uncompressed.
      EXPECT_EQ(c.compressed, payload.size() != piece.size()) << r.path << " chunk " << i;
      EXPECT_EQ(c.hash, crypto::sha256(piece)) << r.path << " chunk " << i;
      ASSERT_EQ(c.encrypted_len, payload.size() + kTagLen) << r.path << " chunk " << i;
      // Chunk offsets count from the start of the data area, not of the file, so the length of the
      // stub in front has to be added.
      const auto at = program.begin() + static_cast<std::ptrdiff_t>(pkg->data_offset + c.offset);
      const Bytes sealed(at, at + static_cast<std::ptrdiff_t>(c.encrypted_len));
      // The associated data binds a chunk to its package, its file id and its index within the
      // file. Opening succeeds only if the packer sealed with the same three values, so a chunk
      // stored under the wrong index would fail here even with the right key and nonce.
      auto opened = crypto::aes_gcm_open(pkg->content_key, c.nonce, chunk_aad(pkg->package_id, r.id, i), sealed);
      ASSERT_TRUE(opened.has_value()) << r.path << " chunk " << i;
      EXPECT_TRUE(*opened == payload) << r.path << " chunk " << i;
      offset += c.encrypted_len;
      stored += c.encrypted_len;
    }
    EXPECT_EQ(r.encrypted_len, stored) << r.path;
  }
  // The manifest follows the last chunk directly.
  const Bytes footer_bytes(program.end() - static_cast<std::ptrdiff_t>(kFooterLen), program.end());
  // The footer is the last kFooterLen bytes of the program. Together the checks below account for
  // every byte: stub, chunks, manifest, footer, with nothing between them.
  auto footer = parse_footer(footer_bytes);
  ASSERT_TRUE(footer.has_value());
  EXPECT_EQ(footer->data_offset, test::kRunnerBytes.size());
  EXPECT_EQ(footer->data_len, offset);
  EXPECT_EQ(footer->manifest_offset, footer->data_offset + offset);
  EXPECT_EQ(footer->manifest_offset + footer->manifest_len + kFooterLen, program.size());
}

// Package id, content key and nonces are drawn anew in each run, so two packages of one book share
// no key. The file hash is taken over the plain content and therefore stays equal.
TEST(PackBook, TwoRunsDifferInEverythingButContent) {
  test::BookDir book;
  book.add("assets/page.txt", std::string(2000, 'p'));
  auto first = pack_and_open(book, book.options());
  ASSERT_TRUE(first.has_value());
  auto options = book.options();
  options.output_path = book.dir / "second";
  auto second = pack_and_open(book, options);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->package_id, second->package_id);
  EXPECT_NE(first->content_key, second->content_key);
  const auto& a = first->files.at("assets/page.txt");
  const auto& b = second->files.at("assets/page.txt");
  EXPECT_NE(a.chunks[0].nonce, b.chunks[0].nonce);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(read_resource(*first, "assets/page.txt")->bytes, read_resource(*second, "assets/page.txt")->bytes);
}

TEST(PackBook, MetadataIsNormalised) {
  struct Case {
    std::string title, author;
    std::uint32_t width, height;
    std::optional<std::string> icon;
    BookMetadata expect;
  };
  // Width is held to 640..3840 and height to 480..2160, so 100 x 5000 becomes 640 x 2160 and 3841
  // x 479 becomes 3840 x 480. Titles lose outer white space, including U+3000, and a blank one
  // gets the default name. Inside a text each line-break character becomes one space, so \r\n
  // leaves two. An icon path may lose a leading slash and has its backslashes turned, but a
  // leading backslash, a ".." part or nothing but slashes leaves the book without an icon.
  const std::vector<Case> cases = {
      {" \t\r\n\u3000 ", "", 100, 5000, std::nullopt, {"ZEFT 电子书", "", 640, 2160, std::nullopt}},
      {"  Line\r\nTwo  ",
       "\u00a0Au\nthor ",
       3841,
       479,
       std::string("/assets/app-icon.png"),
       {"Line  Two", "Au thor", 3840, 480, std::string("assets/app-icon.png")}},
      {"书", "", 1280, 800, std::string("assets\\icon.png"), {"书", "", 1280, 800, std::string("assets/icon.png")}},
      {"书", "", 1280, 800, std::string("\\assets\\icon.png"), {"书", "", 1280, 800, std::nullopt}},
      {"书", "", 640, 480, std::string("assets/../icon.png"), {"书", "", 640, 480, std::nullopt}},
      {"书", "", 3840, 2160, std::string("///"), {"书", "", 3840, 2160, std::nullopt}},
  };
  for (const Case& c : cases) {
    PackOptions o;
    o.title = c.title;
    o.author = c.author;
    o.width = c.width;
    o.height = c.height;
    o.icon_path = c.icon;
    EXPECT_EQ(build_book_metadata(o), c.expect) << c.title;
  }
}

TEST(PackBook, RefusedInputs) {
  struct Case {
    std::string name;
    // Changes the book or the options before packing. The expected error is a function too,
    // because its text often holds the temporary directory, which is known only once the case's
    // book exists.
    std::function<void(test::BookDir&, PackOptions&)> arrange;
    std::function<PackageError(const test::BookDir&)> error;
  };
  const std::vector<Case> cases = {
      {"runner missing", [](test::BookDir& b, PackOptions& o) { o.runner_path = b.dir / "nope"; },
       [](const test::BookDir& b) {
         return PackageError::invalid("runner template does not exist: " + (b.dir / "nope").string());
       }},
      {"runner is a directory", [](test::BookDir& b, PackOptions& o) { o.runner_path = b.root(); },
       [](const test::BookDir& b) {
         return PackageError::invalid("runner template does not exist: " + b.root().string());
       }},
      {"input missing", [](test::BookDir& b, PackOptions& o) { o.input_dir = b.dir / "gone"; },
       [](const test::BookDir& b) {
         return PackageError::invalid("input directory does not exist: " + (b.dir / "gone").string());
       }},
      {"input is a file", [](test::BookDir& b, PackOptions& o) { o.input_dir = b.runner(); },
       [](const test::BookDir& b) {
         return PackageError::invalid("input is not a directory: " + b.runner().string());
       }},
      {"entry only in a sub-directory",
       [](test::BookDir& b, PackOptions&) {
         // index.html must lie at the root. The rename takes it away there, and the one in the
         // sub-directory does not stand in for it.
         fs::rename(b.root() / "index.html", b.root() / "sub.html");
         b.add("sub/index.html", "x");
       },
       [](const test::BookDir&) { return PackageError::missing_entry(); }},
      {"colon in a name", [](test::BookDir& b, PackOptions&) { b.add("assets/c:d.png", "x"); },
       [](const test::BookDir&) { return PackageError::unsafe_path("c:d.png"); }},
      {"backslash in a name", [](test::BookDir& b, PackOptions&) { b.add("assets/a\\b.png", "x"); },
       [](const test::BookDir&) { return PackageError::unsafe_path("a\\b.png"); }},
      {"duplicate after lossy names",
       [](test::BookDir& b, PackOptions&) {
         // Neither byte is valid UTF-8, so both names turn into n, U+FFFD, .txt. Two separate
         // files on disk would then claim one resource path, and the packer refuses instead of
         // letting one win.
         b.add("n\xff.txt", "1");
         b.add("n\xfe.txt", "2");
       },
       [](const test::BookDir&) { return PackageError::invalid("duplicate resource: n\xEF\xBF\xBD.txt"); }},
      {"output is its own staging path",
       [](test::BookDir& b, PackOptions& o) {
         // The staging path is made by replacing the extension, so for this name it equals the
         // output itself, and writing the staging file would destroy the previous program before
         // the new one is complete.
         o.output_path = b.dir / "out" / "book.zeft-staging";
         test::write_file(o.output_path, "previous");
       },
       [](const test::BookDir& b) {
         return PackageError::invalid("output path ends in the staging extension: " +
                                      (b.dir / "out" / "book.zeft-staging").string());
       }},
  };
  for (const Case& c : cases) {
    test::BookDir book;
    PackOptions options = book.options();
    c.arrange(book, options);
    auto r = pack_book(options);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error(book)) << c.name << ": " << r.error().message();
    EXPECT_FALSE(fs::exists(book.output())) << c.name;
  }
  // The refused staging-named output was left alone.
  test::BookDir book;
  PackOptions options = book.options();
  options.output_path = book.dir / "x.zeft-staging";
  test::write_file(options.output_path, "previous");
  EXPECT_FALSE(pack_book(options).has_value());
  EXPECT_EQ(test::read_file(options.output_path), test::bytes_of("previous"));
}

// Links and special files are passed over silently: packing still succeeds, and the exact list at
// the end shows that neither the link targets nor the pipe left a record.
TEST(PackBook, LinksAndSpecialFilesAreNotPacked) {
  test::BookDir book;
  test::TempDir outside;
  test::write_file(outside / "secret.txt", "outside the book");
  fs::create_directories(outside / "dir");
  test::write_file(outside / "dir" / "inner.txt", "linked dir");
  fs::create_symlink(outside / "secret.txt", book.root() / "link.txt");
  fs::create_directory_symlink(outside / "dir", book.root() / "linked-dir");
  fs::create_directory_symlink(book.root(), book.root() / "loop");  // would cycle if followed
  ASSERT_EQ(::mkfifo((book.root() / "pipe").c_str(), 0600), 0);     // reading it would block
  book.add("real/page.txt", "kept");
  auto pkg = pack_and_open(book, book.options());
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  std::vector<std::string> paths;
  for (const FileRecord& record : pkg->files) paths.push_back(record.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"index.html", "real/page.txt"}));
}

// A directory mounted inside itself is a cycle without any link; the walk
// must stop with an error instead of descending forever. Needs a private
// mount namespace, so it runs in a child and is skipped where that is refused.
TEST(PackBook, DirectoryCycleEndsTheWalk) {
  test::BookDir book;
  // The mount point has to exist before the bind mount can cover it.
  fs::create_directories(book.root() / "assets" / "again");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters. The child first gets its own mount namespace, then makes every mount in
    // it private so that nothing spreads back to the parent, and only then binds the book onto its
    // own sub-directory. Exit code 77 tells the parent that the system refused one of these steps.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(book.root().c_str(), (book.root() / "assets" / "again").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(77);
    }
    // The child reports through its exit code, as test failures recorded in its memory would not
    // reach the parent. Leaving by _exit also skips destructors, so the child does not clean up
    // the temporary directory that the parent still uses.
    auto r = pack_book(book.options());
    const bool ok =
        !r && r.error().kind == PackageErrorKind::Invalid &&
        r.error().detail.starts_with("File system loop found: " + (book.root() / "assets" / "again").string());
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read, so a crash in the walk fails here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PackBook, StagingAndExistingOutputsAreReplaced) {
  test::BookDir book;
  const fs::path staging = staging_path_for(book.output());
  // The staging file sits beside the output. A name without an extension gets one added, while
  // book.exe has its own replaced.
  EXPECT_EQ(staging, book.dir / "out" / "book-program.zeft-staging");
  EXPECT_EQ(staging_path_for("/x/book.exe"), fs::path("/x/book.zeft-staging"));
  test::write_file(staging, "left over from an interrupted run");
  test::write_file(book.output(), "previous book program");
  ASSERT_TRUE(pack_book(book.options()).has_value());
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(open_package(book.output()).has_value());

  // An output path without a parent directory is written in the working directory.
  test::TempDir cwd;
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the ASSERT on the summary, which would leave the test early and strand later tests in a
  // temporary directory.
  const fs::path old = fs::current_path();
  fs::current_path(cwd.path());
  PackOptions options = book.options();
  options.output_path = "relative-book";
  auto summary = pack_book(options);
  fs::current_path(old);
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_TRUE(fs::exists(cwd / "relative-book"));
}

// A directory at the output is never replaced, emptied or left with a
// staging file beside it.
TEST(PackBook, DirectoryAtTheOutputIsRefused) {
  // The empty directory is tried as well because a plain remove call would delete it without an
  // error, whereas a filled one would resist.
  for (const bool empty : {true, false}) {
    test::BookDir book;
    fs::create_directories(book.output());
    if (!empty) test::write_file(book.output() / "keep.txt", "mine");
    auto r = pack_book(book.options());
    ASSERT_FALSE(r.has_value()) << empty;
    EXPECT_EQ(r.error(), PackageError::invalid("output is a directory: " + book.output().string()));
    EXPECT_TRUE(fs::is_directory(book.output()));
    EXPECT_EQ(fs::exists(book.output() / "keep.txt"), !empty);
    EXPECT_FALSE(fs::exists(staging_path_for(book.output())));
  }
}

TEST(MediaTypes, OwnFixedTable) {
  struct Case {
    std::string path, mime;
  };
  // Only the last extension of the file name counts, in either letter case. A dot in a directory
  // name, a trailing dot, an unknown extension or none at all gives application/octet-stream.
  const std::vector<Case> cases = {
      {"index.html", "text/html"},
      {"A/B.HTM", "text/html"},
      {"x.js", "text/javascript"},
      {"x.mjs", "text/javascript"},
      {"s.css", "text/css"},
      {"d.json", "application/json"},
      {"p.PNG", "image/png"},
      {"p.jpeg", "image/jpeg"},
      {"p.webp", "image/webp"},
      {"i.svg", "image/svg+xml"},
      {"favicon.ico", "image/x-icon"},
      {"f.woff2", "font/woff2"},
      {"m.mp3", "audio/mpeg"},
      {"v.mp4", "video/mp4"},
      {"doc.pdf", "application/pdf"},
      {"w.wasm", "application/wasm"},
      {"noext", "application/octet-stream"},
      {"dir.d/noext", "application/octet-stream"},
      {"a.tar.unknown", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type_for_path(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace zeft

namespace zeft::detail {
namespace {

// A file whose size differs from what was taken before reading (it grew or
// shrank meanwhile) fails instead of giving a record for other bytes.
TEST(SourceChunks, SizeMustStayWhatItWas) {
  zeft::test::TempDir dir;
  zeft::test::write_file(dir / "f", zeft::test::Bytes(10000, 'x'));
  std::vector<std::uint8_t> buffer(4096);
  struct Case {
    std::uint64_t expected;
    bool ok;
    std::size_t chunks;
  };
  // With a 4096-byte buffer, 10000 bytes arrive as 4096, 4096 and 1808. Expecting 9999 fails at
  // the third piece before it is handed on, so 2 calls were made; expecting 10001 delivers the
  // third piece and then misses a byte. Callbacks may thus have run before the failure, and their
  // work counts only if the whole call succeeds.
  for (const Case& c : {Case{10000, true, 3}, Case{9999, false, 2}, Case{10001, false, 3}, Case{0, false, 0}}) {
    std::uint64_t size = 0;
    auto in = File::open_regular(dir / "f", size);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(size, 10000u);
    std::size_t chunks = 0;
    auto r = read_source_chunks(*in, c.expected, buffer, dir / "f", [&](std::span<const std::uint8_t>) {
      ++chunks;
      return PackageResult<void>{};
    });
    EXPECT_EQ(r.has_value(), c.ok) << c.expected;
    EXPECT_EQ(chunks, c.chunks) << c.expected;
    if (!c.ok) {
      EXPECT_EQ(r.error(), PackageError::io("file changed size while it was read: " + (dir / "f").string()));
    }
  }
  // Only regular files are opened for packing.
  std::uint64_t size = 0;
  // /dev/null opens without trouble but is a character device, so the refusal rests on the file
  // type.
  EXPECT_EQ(File::open_regular("/dev/null", size).error(), PackageError::io("not a regular file: /dev/null"));
}

// A read with room past the known length stops at a short read once that
// length is in (one read for a small file), and reads on while less arrived.
TEST(SourceChunks, ReadStopsAtAShortReadOnlyOnceEnoughArrived) {
  zeft::test::TempDir dir;
  zeft::test::write_file(dir / "f", zeft::test::Bytes(10000, 'x'));
  struct Case {
    std::size_t room;
    std::size_t enough;
    std::size_t got;
  };
  // The first case has one spare byte of room and stops with the 10000 it needs. The second fills
  // its room although the file goes on. The third never reaches 15000, reads to the end of the
  // file and returns the 10000 it got, which is not an error.
  for (const Case& c : {Case{10001, 10000, 10000}, Case{4096, 4096, 4096}, Case{20000, 15000, 10000}}) {
    std::uint64_t size = 0;
    auto in = File::open_regular(dir / "f", size);
    ASSERT_TRUE(in.has_value());
    std::vector<std::uint8_t> room(c.room);
    auto n = in->read_fill(room, c.enough);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, c.got) << c.room << " " << c.enough;
  }
  // A pipe reads short in the middle: the read goes on until enough is there.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  File reader(fds[0]);
  // 50 bytes are less than the 100 asked for, so the reader must go on; the next 60 bring it to
  // 110, which is enough although the room is 200. If both writes are already in the pipe at the
  // first read, the result is 110 as well.
  std::thread writer([fd = fds[1]] {
    const std::vector<std::uint8_t> part(60, 'p');
    EXPECT_EQ(::write(fd, part.data(), 50), 50);
    EXPECT_EQ(::write(fd, part.data(), 60), 60);
    ::close(fd);
  });
  std::vector<std::uint8_t> room(200);
  auto n = reader.read_fill(room, 100);
  // The join has to come before the ASSERT: leaving the test with the thread still joinable would
  // end the whole process.
  writer.join();
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 110u);
}

}  // namespace
}  // namespace zeft::detail
