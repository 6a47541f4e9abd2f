/*
 * Checks how byte ranges are parsed and how resource requests are answered, with an in-memory
 * source in place of real storage. A request goes through handle_resource_request to a
 * SharedCache, which gets its bytes from the FakeSource. Tests set the source's switches before a
 * request and compare its read counters afterwards, so they can tell a cached answer from a fresh
 * read. Short answers carry their bytes in body. Long ones leave body empty and hand over a pull
 * function, which pull_all drains the way the engine would.
 */
#include <gtest/gtest.h>

#include "fake_source.hpp"
#include "range_header.hpp"
#include "resource_scheme.hpp"

namespace zeft::runner {
namespace {

using testing::FakeSource;

// total is the size of the resource the range is applied to. Both ends of a ByteRange are
// inclusive, and nullopt means the value gives no usable range.
struct RangeCase {
  std::string value;
  std::uint64_t total;
  std::optional<ByteRange> expected;
};

TEST(RangeHeader, GrammarTable) {
  // A suffix counts back from the end: -200 of 1000 starts at 1000 - 200 = 800, and -5000 is
  // clipped to start at 0. An end past the resource is clipped to 999, yet 4294967296, which no
  // longer fits in 32 bits, is refused. A plus sign is accepted only before digits, and spaces
  // only around the whole value. With a total of 0 even "bytes=0-" has no byte to name.
  const std::vector<RangeCase> cases = {
      {"bytes=0-", 1000, ByteRange{0, 999}},
      {"bytes=0-99999999", 1000, ByteRange{0, 999}},
      {"bytes=-200", 1000, ByteRange{800, 999}},
      {"bytes=-5000", 1000, ByteRange{0, 999}},
      {"bytes=1000-", 1000, std::nullopt},
      {"bytes=5-2", 1000, std::nullopt},
      {"bytes=-0", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
      {"bytes=0-1,5-6", 1000, std::nullopt},
      {"Bytes=0-1", 1000, std::nullopt},
      {"bytes=+5-+9", 1000, ByteRange{5, 9}},
      {"bytes= 5-9", 1000, std::nullopt},
      {"bytes=0-4294967296", 1000, std::nullopt},
      {"  bytes=5-9  ", 1000, ByteRange{5, 9}},
      {"bytes=5", 1000, std::nullopt},
      {"bytes=+-9", 1000, std::nullopt},
      {"bytes=5--9", 1000, std::nullopt},
      {"bytes=0-0", 1000, ByteRange{0, 0}},
      {"bytes=0-", 0, std::nullopt},
      {"items=0-5", 1000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_range_header(c.value, c.total), c.expected) << c.value;
}

// Gives each test its own source and cache, so switches and cached bodies do not carry over to the
// next test.
class SchemeTest : public ::testing::Test {
 protected:
  // The test keeps this pointer after passing it to the cache, so it can change the source's
  // behaviour or read its counters later.
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::unique_ptr<SharedCache> cache;
  void SetUp() override {
    source->add("index.html", 12, "text/html");
    source->add("media/a.bin", 1000);
    // The empty file covers answers of length 0. The next name looks like a broken percent escape
    // but is a real entry.
    source->add("empty.txt", 0, "text/plain");
    source->add("%zz", 3);
    // The budget of 1048576 bytes is far above the 1015 bytes added here, so the size of a file
    // alone does not keep it out of this cache.
    cache = std::make_unique<SharedCache>(source, 1 << 20);
  }
  // Leaves out the length limit that the streaming tests pass as a third argument. The tests that
  // use this helper find their bytes in body, even for the 1000-byte file.
  ResourceResponse get(const std::string& uri, HeaderList headers = {}, std::string method = "GET") {
    return handle_resource_request(*cache, {std::move(method), uri, std::move(headers)});
  }
  static std::string body(const ResourceResponse& r) { return {r.body.begin(), r.body.end()}; }
};

// No path, one slash and several slashes must all lead to index.html, recognised here by its type
// and its 12 bytes.
TEST_F(SchemeTest, EntryPageForEmptyPathsAndIgnoresQueryAndFragment) {
  for (const char* uri :
       {"zeft://localhost/", "zeft://localhost///", "zeft://localhost", "zeft://localhost/index.html?x=1#top"}) {
    const auto r = get(uri);
    EXPECT_EQ(r.status, 200) << uri;
    EXPECT_EQ(*r.header("content-type"), "text/html") << uri;
    EXPECT_EQ(r.body.size(), 12u);
  }
}

TEST_F(SchemeTest, FixedHeadersInOrder) {
  const auto r = get("zeft://localhost/media/a.bin", {{"Range", "bytes=-200"}});
  ASSERT_EQ(r.status, 206);
  // The lists are compared as a whole, so an extra header, a changed order or different letter
  // case in a name fails the test. The length is that of the slice, 200, while content-range also
  // gives the full 1000. The file was added without a type and gets the generic one.
  const HeaderList expected = {
      {"content-type", "application/octet-stream"},
      {"content-length", "200"},
      {"accept-ranges", "bytes"},
      {"cache-control", "no-store, no-cache, must-revalidate, max-age=0"},
      {"pragma", "no-cache"},
      {"x-content-type-options", "nosniff"},
      {"content-security-policy", std::string(kContentSecurityPolicy)},
      {"content-range", "bytes 800-999/1000"},
  };
  EXPECT_EQ(r.headers, expected);
  EXPECT_EQ(r.body, std::vector<std::uint8_t>(source->files["media/a.bin"].bytes.begin() + 800,
                                              source->files["media/a.bin"].bytes.end()));
}

TEST_F(SchemeTest, ErrorsHaveFixedBodies) {
  struct Case {
    std::string uri;
    int status;
    std::string body;
  };
  // %E4%B8 decodes to the first two bytes of a three-byte UTF-8 character, hence 400. A malformed
  // escape such as %zz is no encoding error: it stays as literal text and is looked up, hence 404.
  // The ".." path is not resolved, or it would find the existing index.html.
  const std::vector<Case> cases = {
      {"zeft://localhost/a%E4%B8", 400, "ZEFT resource path is not valid UTF-8"},
      {"zeft://localhost/missing.png", 404, "ZEFT resource not found"},
      {"zeft://localhost/a/../index.html", 404, "ZEFT resource not found"},
      {"zeft://localhost/a//b.png", 404, "ZEFT resource not found"},
      {"zeft://localhost/x%zzy", 404, "ZEFT resource not found"},
  };
  for (const auto& c : cases) {
    const auto r = get(c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(body(r), c.body) << c.uri;
    EXPECT_EQ(*r.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(*r.header("cache-control"), "no-store");
  }
  EXPECT_EQ(get("zeft://localhost/%zz").status, 200);  // a literal %zz is a real name
}

TEST_F(SchemeTest, UnsatisfiableRangeIs416WithoutBody) {
  // The last byte of the file is 999, so a start at 1000 is just past the end.
  const auto r = get("zeft://localhost/media/a.bin", {{"range", "bytes=1000-"}});
  EXPECT_EQ(r.status, 416);
  // This is the full header list: a 416 carries neither a content type nor a length, only the size
  // the client can use for a new range.
  EXPECT_EQ(r.headers, (HeaderList{{"content-range", "bytes */1000"}, {"cache-control", "no-store"}}));
  EXPECT_TRUE(r.body.empty());
  // An empty resource has no byte 0, so any range on it fails, while the same request without a
  // range succeeds with length 0.
  const auto empty = get("zeft://localhost/empty.txt", {{"range", "bytes=0-"}});
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(*empty.header("content-range"), "bytes */0");
  const auto whole_empty = get("zeft://localhost/empty.txt");
  EXPECT_EQ(whole_empty.status, 200);
  EXPECT_EQ(*whole_empty.header("content-length"), "0");
}

TEST_F(SchemeTest, OnlyFirstRangeHeaderAndOnlyVisibleAscii) {
  // The byte 0x80 is outside visible ASCII, so the range is ignored and the whole file is sent
  // with 200, not refused with 416.
  auto r = get("zeft://localhost/media/a.bin", {{"range", "bytes=0-9\x80"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 1000u);
  // The first range asks for bytes 0 to 9, which is 10 bytes. If the second one counted, all 1000
  // would arrive.
  r = get("zeft://localhost/media/a.bin", {{"range", "bytes=0-9"}, {"range", "bytes=0-"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body.size(), 10u);
}

// HEAD has to run before GET: in the first round the cache is still empty, so an unchanged counter
// shows that the answer was built without loading the file. The lower-case "head" also shows that
// the method's letter case does not matter.
TEST_F(SchemeTest, HeadReadsNothingAndMatchesGet) {
  for (const HeaderList& headers : {HeaderList{}, HeaderList{{"range", "bytes=5-9"}}}) {
    const int reads_before = source->whole_reads + source->range_reads;
    const auto head = get("zeft://localhost/media/a.bin", headers, "head");
    EXPECT_EQ(source->whole_reads + source->range_reads, reads_before);
    EXPECT_TRUE(head.body.empty());
    const auto full = get("zeft://localhost/media/a.bin", headers);
    EXPECT_EQ(head.status, full.status);
    // The content-length must match too, although HEAD sends no bytes.
    EXPECT_EQ(head.headers, full.headers);
  }
}

TEST_F(SchemeTest, PostIsServedLikeGet) {
  const auto r = get("zeft://localhost/index.html", {}, "POST");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 12u);
}

// index.html is announced as 13 bytes but yields 12. The answer must be an error, since a 200
// would promise a byte that never comes.
TEST_F(SchemeTest, ReadFailuresAndLengthMismatch) {
  source->announced_extra = 1;  // the manifest says one byte more than the content
  const auto r = get("zeft://localhost/index.html");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body(r), "ZEFT resource length verification failed");
}

TEST_F(SchemeTest, BrokenLockAnswers500) {
  // Once the cache is marked broken, a request must get an error answer even though the source
  // itself still works.
  cache->mark_broken();
  const auto r = get("zeft://localhost/index.html");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body(r), "ZEFT resource cache is unavailable");
}

TEST_F(SchemeTest, TooLargeForAddressWidth) {
  // The announced size becomes 12 + 4294967296, too large for 32 bits. The different message shows
  // that this limit is checked ahead of the length comparison. The 64-bit 1 is needed because
  // shifting a plain int by 32 is undefined.
  source->announced_extra = (std::uint64_t{1} << 32);
  const auto r = get("zeft://localhost/index.html");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body(r), "ZEFT resource exceeds process address limits");
}

// Everything the engine reads of a streamed answer, pulled piece by piece;
// `leave_after` pieces read and the reader goes (0: it stays to the end).
struct Pulled {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> pieces;
  // An empty piece sets ended and a failed pull sets failed. Both stay false when the reader
  // leaves early.
  bool ended = false;
  bool failed = false;
};
Pulled pull_all(const ResourceResponse& r, std::size_t leave_after = 0) {
  Pulled out;
  // The count is checked before the next pull, so a reader leaving after 2 pieces never learns
  // whether more would have come.
  while (leave_after == 0 || out.pieces.size() < leave_after) {
    // A pull has three outcomes: no value is a failure, an empty piece is the regular end, and
    // anything else is data.
    const auto piece = r.pull();
    if (!piece) {
      out.failed = true;
      break;
    }
    if (piece->empty()) {
      out.ended = true;
      break;
    }
    out.pieces.push_back(piece->size());
    out.bytes.insert(out.bytes.end(), piece->begin(), piece->end());
  }
  return out;
}

// Long bodies are answered after their first piece and pulled by the page a
// piece at a time (whole resources and ranges alike); a body whose last piece
// fails ends in an error, never complete, and only a complete whole body
// within the budget is kept by the cache.
TEST_F(SchemeTest, LongBodiesAreSentPieceByPiece) {
  struct Case {
    std::string name;
    bool last_step_fails;
    std::size_t reader_leaves_after;
    std::vector<std::size_t> pieces;
    bool ended;
    // Tells whether a second request should be answered from the cache.
    bool kept;
  };
  // Steps of 300 split 1000 bytes into 300, 300, 300 and 100. When the last step fails, the final
  // 100 bytes are never delivered.
  const std::vector<Case> cases = {
      {"read whole", false, 0, {300, 300, 300, 100}, true, true},
      {"whole-file check fails at the end", true, 0, {300, 300, 300}, false, false},
      {"the reader goes away", false, 2, {300, 300}, false, false},
  };
  const std::vector<std::uint8_t>& content = source->files["media/a.bin"].bytes;
  for (const Case& c : cases) {
    source->step = 300;
    source->last_step_fails = c.last_step_fails;
    // A new cache for each row, or the body kept by the first row would answer the later ones
    // without streaming.
    SharedCache fresh(source, 1 << 20);
    // The limit of 500 is below the file's 1000 bytes, which is what makes this answer a streamed
    // one.
    const auto r = handle_resource_request(fresh, {"GET", "zeft://localhost/media/a.bin", {}}, 500);
    ASSERT_EQ(r.status, 200) << c.name;
    ASSERT_TRUE(r.pull) << c.name;
    EXPECT_TRUE(r.body.empty()) << c.name;
    EXPECT_EQ(r.pull_length, 1000u) << c.name;
    EXPECT_EQ(*r.header("content-length"), "1000") << c.name;
    const Pulled got = pull_all(r, c.reader_leaves_after);
    EXPECT_EQ(got.pieces, c.pieces) << c.name;
    EXPECT_EQ(got.ended, c.ended) << c.name;
    // Compares only the bytes received, so for a broken-off body it checks that they are a correct
    // beginning of the file.
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), content.begin())) << c.name;
    const int stepped = source->stepped_reads;
    const auto again = handle_resource_request(fresh, {"GET", "zeft://localhost/media/a.bin", {}}, 500);
    // A repeat that the cache cannot answer adds one stepped read, a kept body adds none. The kept
    // body then comes whole, even though it is over the limit of 500.
    EXPECT_EQ(source->stepped_reads, stepped + (c.kept ? 0 : 1)) << c.name << ": kept only when complete";
    if (c.kept) {
      EXPECT_FALSE(again.pull) << c.name;
      EXPECT_TRUE(again.body == content) << c.name;
    }
  }
  // Over the budget: served whole in pieces, never kept.
  source->last_step_fails = false;
  // One byte less than the file needs.
  SharedCache small(source, 999);
  const auto big = handle_resource_request(small, {"GET", "zeft://localhost/media/a.bin", {}}, 500);
  EXPECT_TRUE(pull_all(big).ended);
  EXPECT_EQ(small.lock().value()->used_bytes(), 0u);

  // A long range is pulled too (its pieces from the source's ranged read) and never kept.
  SharedCache fresh(source, 1 << 20);
  // Bytes 100 to 799 are 700 bytes, again over the limit of 500.
  const auto ranged =
      handle_resource_request(fresh, {"GET", "zeft://localhost/media/a.bin", {{"range", "bytes=100-799"}}}, 500);
  ASSERT_EQ(ranged.status, 206);
  ASSERT_TRUE(ranged.pull);
  EXPECT_EQ(*ranged.header("content-range"), "bytes 100-799/1000");
  const Pulled range_got = pull_all(ranged);
  EXPECT_TRUE(range_got.ended);
  EXPECT_TRUE(std::equal(range_got.bytes.begin(), range_got.bytes.end(), content.begin() + 100));
  // The comparison above would also pass for a shortened body, so the length is checked
  // separately.
  EXPECT_EQ(range_got.bytes.size(), 700u);
  EXPECT_EQ(fresh.lock().value()->used_bytes(), 0u);

  // A first piece that fails is still a plain 500; HEAD, short ranges and
  // smaller resources are answered whole.
  source->step = 5000;
  // With a step of 5000 the first piece is also the last, so the failure comes before any answer
  // has been given and can still become a 500.
  source->last_step_fails = true;
  const auto failed = handle_resource_request(fresh, {"GET", "zeft://localhost/media/a.bin", {}}, 500);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(body(failed), "ZEFT resource could not be securely read");
  // The last step is still set to fail, so a status other than 500 shows that these answers do not
  // depend on it.
  for (const auto& [method, uri, headers] :
       std::vector<ResourceRequest>{{"GET", "zeft://localhost/media/a.bin", {{"range", "bytes=0-9"}}},
                                    {"HEAD", "zeft://localhost/media/a.bin", {}},
                                    {"GET", "zeft://localhost/index.html", {}}}) {
    const auto r = handle_resource_request(fresh, {method, uri, headers}, 500);
    EXPECT_FALSE(r.pull) << method << " " << uri;
    EXPECT_NE(r.status, 500) << method << " " << uri;
  }
}

// A body whose pieces add up to more or less than its announced length ends
// in an error.
TEST_F(SchemeTest, StreamedBodyOfTheWrongLengthFails) {
  source->step = 300;
  // Announces 1001 bytes while the pieces add up to 1000, so the shortfall shows only at the end,
  // after the 200 was given.
  source->announced_extra = 1;
  SharedCache fresh(source, 1 << 20);
  const auto r = handle_resource_request(fresh, {"GET", "zeft://localhost/media/a.bin", {}}, 500);
  ASSERT_TRUE(r.pull);
  const Pulled got = pull_all(r);
  EXPECT_TRUE(got.failed);
  EXPECT_EQ(fresh.lock().value()->used_bytes(), 0u);
}

}  // namespace
}  // namespace zeft::runner
