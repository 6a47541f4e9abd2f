/*
 * Checks the manifest's JSON text in both directions, starting from one hand-built sample that
 * holds an empty file and a page of one chunk. For parsing, the sample is serialized, one spot of
 * the text is changed, and the result goes to `parse_manifest` as a whole string and again as a
 * `ManifestSource` that hands it over in pieces. The answers must be equal down to the error text.
 * Further tests watch the sinks: text leaving piece by piece on the way out, and file records
 * leaving one by one on the way in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "test_support.hpp"

namespace zeft {
namespace {

// The edits in the tests below match literal parts of this sample's text, so a changed value here
// needs the same change in their patterns.
Manifest sample_manifest() {
  Manifest m;
  m.format_version = 2;
  // Gives 15, 31, 47 and so on up to 15 * 16 + 15 = 255, so the text shows two-digit and
  // three-digit bytes and the highest byte value.
  for (std::size_t i = 0; i < 16; ++i) m.package_id[i] = static_cast<std::uint8_t>(i * 16 + 15);
  m.metadata = {"书名 \"quoted\"", "作者", 1280, 800, std::string("assets/app-icon.png")};
  m.entry_path = "index.html";
  // The lengths, the nonce and the chunk list keep their defaults; the first test expects them as
  // zeros and as an empty list.
  FileRecord empty;
  empty.id = 1;
  empty.path = "assets/empty.txt";
  empty.mime = "text/plain";
  empty.offset = 0;
  empty.hash = crypto::sha256({});
  FileRecord index;
  index.id = 2;
  index.path = "index.html";
  index.mime = "text/html";
  index.offset = 0;
  index.encrypted_len = 70;
  index.original_len = 54;
  index.hash.fill(0xFF);
  // A single chunk covers the whole file, so its offset and both lengths repeat those of the
  // record.
  ChunkRecord c;
  c.offset = 0;
  c.encrypted_len = 70;
  c.original_len = 54;
  c.compressed = false;
  c.nonce.fill(255);
  c.hash.fill(1);
  index.chunks.push_back(c);
  // The order matters: tests clear the chunks of `files[1]`, and edits that replace the first
  // match land in the empty file's record.
  m.files = {empty, index};
  return m;
}

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Fixes the exact text for the fields it compares, key order included, so that a reordered or
// renamed key shows here and not just as a failed round trip.
TEST(Manifest, SerializesCompactlyInRecordOrderAndRoundTrips) {
  Manifest m = sample_manifest();
  // Without an icon the writer must still put the key down, with `null` as its value.
  m.metadata.icon_path.reset();
  auto json = serialize_manifest(m);
  ASSERT_TRUE(json.has_value());
  const std::string text = text_of(*json);
  const std::string zeros12 = "[0,0,0,0,0,0,0,0,0,0,0,0]";
  // The first 80 characters reach from the opening brace to just after `207,` in the package id.
  EXPECT_EQ(
      text.substr(0, 80),
      std::string("{\"format_version\":2,\"package_id\":[15,31,47,63,79,95,111,127,143,159,175,191,207,223,239,255],")
          .substr(0, 80));
  EXPECT_NE(text.find("\"metadata\":{\"title\":\"书名 \\\"quoted\\\"\",\"author\":\"作者\",\"width\":1280,"
                      "\"height\":800,\"icon_path\":null},\"entry_path\":\"index.html\",\"files\":[{\"id\":1,"
                      "\"path\":\"assets/empty.txt\",\"mime\":\"text/plain\",\"offset\":0,\"encrypted_len\":0,"
                      "\"original_len\":0,\"compressed\":false,\"nonce\":" +
                      zeros12 + ",\"hash\":["),
            std::string::npos)
      << text;
  // An empty chunk list is written out as `[]`, and the second record follows after a bare comma.
  EXPECT_NE(text.find("\"chunks\":[]},{\"id\":2"), std::string::npos);
  EXPECT_NE(text.find("\"chunks\":[{\"offset\":0,\"encrypted_len\":70,\"original_len\":54,\"compressed\":false,"
                      "\"nonce\":[255,255,255,255,255,255,255,255,255,255,255,255],\"hash\":[1,"),
            std::string::npos);
  // Both sides are byte positions: the two characters before the space take three bytes each in
  // UTF-8, so 6 is added to where the title starts.
  EXPECT_EQ(text.find_first_of(" \n\t"), text.find("书名 ") + std::string("书名").size());  // only the title's space

  // Covers both states of the optional icon: `m` has none, a fresh sample has one.
  for (Manifest original : {m, sample_manifest()}) {
    auto bytes = serialize_manifest(original);
    auto back = parse_manifest(std::span<const std::uint8_t>(*bytes));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, original);
  }
}

// The writer hands the text on a record at a time; the pieces make the same
// text, with control characters, quotes and backslashes escaped as JSON needs.
TEST(Manifest, TextWrittenInPiecesIsTheWholeText) {
  Manifest m = sample_manifest();
  // The space after \x01 ends the hex escape; without it the compiler would read the letters d and
  // e as further hex digits.
  m.metadata.author = "tab\t nl\n bs\\ ctl\x01 del\x7f";
  std::string pieces;
  std::size_t count = 0;
  auto r = write_manifest_text(m, [&](std::string_view piece) -> PackageResult<void> {
    pieces += piece;
    ++count;
    return {};
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(pieces, text_of(*serialize_manifest(m)));
  // For the sample's two records that makes three calls.
  EXPECT_EQ(count, m.files.size() + 1);
  EXPECT_NE(pieces.find("\"author\":\"tab\\t nl\\n bs\\\\ ctl\\u0001 del\x7f\""), std::string::npos) << pieces;
  EXPECT_EQ(parse_manifest(std::string_view(pieces))->metadata.author, m.metadata.author);
  // A sink's failure ends the writing with that failure.
  auto stopped = write_manifest_text(m, [](std::string_view) -> PackageResult<void> {
    return std::unexpected(PackageError::invalid("manifest is too large"));
  });
  EXPECT_EQ(stopped.error(), PackageError::invalid("manifest is too large"));
}

TEST(Manifest, InvalidUtf8TextFailsToSerializeAsJson) {
  Manifest m = sample_manifest();
  // The byte 0xff cannot occur in UTF-8, so no JSON string can carry it as it is.
  m.metadata.title = "bad \xff title";
  auto r = serialize_manifest(m);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, PackageErrorKind::Json);
  EXPECT_TRUE(r.error().message().starts_with("JSON error: "));
}

// A source handing the text over `piece` bytes at a time; counts the pieces asked for.
ManifestSource source_in_pieces(const std::string& text, std::size_t piece, std::size_t* asked = nullptr) {
  // The position lives on the heap because the callable may be copied; copies then move on
  // together. It is never reset, so a source serves one reading. `text` and `asked` are only
  // referred to and must outlive the source.
  auto at = std::make_shared<std::size_t>(0);
  return {text.size(),
          [&text, piece, at, asked]() -> PackageResult<std::span<const std::uint8_t>> {
            // The last call, which finds nothing left, is counted too.
            if (asked != nullptr) ++*asked;
            // At the end this is 0, and the empty span tells the reader that the text is over. Ten
            // bytes in pieces of 7 come as 7, 3 and 0.
            const std::size_t n = std::min(piece, text.size() - *at);
            const auto* data = reinterpret_cast<const std::uint8_t*>(text.data()) + *at;
            *at += n;
            return std::span<const std::uint8_t>(data, n);
          },
          {}};
}

// Edits the serialised sample with a regex replacement and parses the result,
// whole and in pieces of several sizes: every answer, every error text
// included, must be the same.
PackageResult<Manifest> parse_edited(const std::string& pattern, const std::string& replacement) {
  const std::string text = text_of(*serialize_manifest(sample_manifest()));
  // Replacing just the first match keeps an edit to one place: `"nonce":[0,` occurs in both file
  // records, and only the first is changed.
  const std::string edited =
      std::regex_replace(text, std::regex(pattern), replacement, std::regex_constants::format_first_only);
  // A pattern that no longer matches would leave the valid sample, and the case would test
  // nothing. It is an EXPECT because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_NE(edited, text) << "pattern did not match: " << pattern;
  auto whole = parse_manifest(std::string_view(edited));
  // Pieces of 1 byte split the text at each possible point, 7 falls at shifting places, and 4096
  // takes the plain sample in one go.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    auto streamed = parse_manifest(source_in_pieces(edited, piece));
    EXPECT_EQ(streamed, whole) << pattern << " in pieces of " << piece << ": "
                               << (streamed ? "parsed" : streamed.error().message().substr(0, 200));
  }
  // The callers need to look at one answer only, since the streamed ones have been compared with
  // it.
  return whole;
}

// Each case breaks one rule of an otherwise valid text, and the answer must be a Json error that
// names the field or the problem.
TEST(Manifest, StrictReadingRejects) {
  struct Case {
    std::string name, pattern, replacement, detail;  // detail: part of the description
  };
  // The overflow cases sit at or past a limit. 4294967296 is 2^32, which still reads as a number
  // but does not fit `width`; 18446744073709551616 is 2^64, so reading the number itself fails,
  // with a different text. The nonce edits turn twelve elements into 11 by dropping a zero and
  // into 13 by adding one. 1280.0 and -0 are refused by their spelling, although their values
  // would fit.
  const std::vector<Case> cases = {
      {"duplicate key", "\"entry_path\"", "\"entry_path\":\"x\",\"entry_path\"", "duplicate key `entry_path`"},
      {"fraction", "\"width\":1280", "\"width\":1280.0",
       "invalid number for `width`: fractions and exponents are not allowed: 1280.0"},
      {"exponent", "\"width\":1280", "\"width\":128e1", "fractions and exponents"},
      {"negative", "\"height\":800", "\"height\":-800", "negative"},
      {"negative zero", "\"height\":800", "\"height\":-0", "negative"},
      {"u32 overflow", "\"width\":1280", "\"width\":4294967296", "`width` out of range: 4294967296"},
      {"u16 overflow", "\"format_version\":2", "\"format_version\":70000", "`format_version` out of range"},
      {"u64 overflow", "\"id\":1,", "\"id\":18446744073709551616,",
       "invalid number for `id`: number out of range: 18446744073709551616"},
      {"short nonce", "\"nonce\":\\[0,", "\"nonce\":[", "invalid length for `nonce`: 11"},
      {"long nonce", "\"nonce\":\\[0,", "\"nonce\":[0,0,", "invalid length for `nonce`: 13"},
      {"byte 256", "\"nonce\":\\[0,", "\"nonce\":[256,", "`nonce` out of range: 256"},
      {"chunks null", "\"chunks\":\\[\\]", "\"chunks\":null", "`chunks`"},
      {"missing author", "\"author\":\"作者\",", "", "missing field `author`"},
      {"missing files", ",\"files\":\\[.*\\]\\}$", "}", "missing field `files`"},
      {"string for number", "\"width\":1280", "\"width\":\"1280\"", "`width`"},
      {"number for bool", "\"compressed\":false", "\"compressed\":0", "`compressed`"},
      {"trailing data", "\\}$", "} {}", "parse error"},
      {"unterminated", "\\}$", "", "parse error"},
  };
  for (const Case& c : cases) {
    auto r = parse_edited(c.pattern, c.replacement);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, PackageErrorKind::Json) << c.name;
    EXPECT_NE(r.error().message().find(c.detail), std::string::npos) << c.name << ": " << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("JSON error: ")) << c.name;
  }
}

// The fast reader (taken by whole texts and rewindable sources) and the
// generic one (a source without rewind) give the same answer for every text:
// escapes, characters beyond ASCII, and every kind of malformed text, read
// whole and in pieces that split them anywhere.
TEST(Manifest, FastAndGenericReadersAgree) {
  const std::string sample = text_of(*serialize_manifest(sample_manifest()));
  // Plain text search instead of a regex, so the replacements can hold backslashes, dollar signs
  // and raw bytes without further escaping.
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string text = sample;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // `replace` would throw at npos; the expectation above has already recorded the failure.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // Replaces the title together with its quotes, so each title below brings its own pair of
  // quotes.
  auto with_title = [&](const std::string& title) { return edit("\"书名 \\\"quoted\\\"\"", title); };
  // The first three texts must stay in front: the loop below picks them by index as the ones that
  // are read without a rewind.
  const std::vector<std::string> texts = {
      sample,
      with_title(R"("\" \\ \/ \b \f \n \r \t \u0041\u00e9\u4e66\ud83d\udcd6\u0000")"),
      with_title("\"é书📖 ~\x7f\""),
      with_title(R"("\ud83d")"),        // a lone high surrogate
      with_title(R"("\udcd6")"),        // a lone low surrogate
      with_title(R"("\ud83d\u0041")"),  // a high surrogate before no low one
      with_title(R"("\x")"),            // no such escape
      with_title(R"("\u12g4")"),
      with_title("\"\xc0\xaf\""),          // an overlong form
      with_title("\"\xed\xa0\x80\""),      // an encoded surrogate
      with_title("\"\xf4\x90\x80\x80\""),  // past U+10FFFF
      with_title("\"\xe4\xb9\""),          // cut short
      with_title("\"tab\there\""),         // a raw control character
      "\xef\xbb\xbf" + sample,             // a byte-order mark
      edit("\"width\":1280", "\"width\":01280"),
      edit("\"width\":1280", "\"width\":1280x"),
      edit("\"compressed\":false", "\"compressed\":fals"),
      edit("\"compressed\":false", "\"compressed\":falsey"),
      edit("\"icon_path\":\"assets/app-icon.png\"", "\"icon_path\":nul"),
      edit("\"entry_path\"", "\"x\":[1,{\"y\":-1.5e3},true,null,\"\\u00e9\"],\"entry_path\""),
      edit("\"entry_path\"", "\"x\":[1,]"),
      edit("\"entry_path\"", "\"x\":{,}"),
      edit(",\"entry_path\"", "\"entry_path\""),
      edit("\"entry_path\":", "\"entry_path\" "),
      edit("{\"format_version\"", "{ \"format_version\" :\n"),
      edit("]}", "] }  \n"),
      sample + "x",
      sample.substr(0, sample.size() / 2),
      "",
      "   ",
      "5",
      "[]",
      "\"text\"",
      "{}",
  };
  for (const std::string& text : texts) {
    // The added 1 keeps the piece size above zero for the empty text and still delivers each text
    // in one piece.
    auto generic = parse_manifest(source_in_pieces(text, text.size() + 1));
    auto answer = [](const PackageResult<Manifest>& r) { return r ? std::string("parsed") : r.error().message(); };
    EXPECT_EQ(parse_manifest(std::string_view(text)), generic) << text << "\n" << answer(generic);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      // This gives the total size; `next` is then replaced, because the position inside the
      // helper's own callable cannot be reached for a rewind.
      auto source = source_in_pieces(text, piece);
      auto at = std::make_shared<std::size_t>(0);
      source.next = [&text, piece, at]() -> PackageResult<std::span<const std::uint8_t>> {
        const std::size_t n = std::min(piece, text.size() - *at);
        const auto* data = reinterpret_cast<const std::uint8_t*>(text.data()) + *at;
        *at += n;
        return std::span<const std::uint8_t>(data, n);
      };
      auto rewound = std::make_shared<int>(0);
      // Having a rewind makes this a source for the fast reader, which may ask to start over from
      // the first byte. The counter shows whether it did.
      source.rewind = [at, rewound]() -> PackageResult<void> {
        *at = 0;
        ++*rewound;
        return {};
      };
      EXPECT_EQ(parse_manifest(source), generic) << text << " in pieces of " << piece;
      // The writer's own texts never need the second reading.
      if (&text == &texts[0] || &text == &texts[1] || &text == &texts[2]) {
        // A nonzero count would mean that a plain, valid text was read twice.
        EXPECT_EQ(*rewound, 0) << text;
      }
    }
  }
}

TEST(Manifest, LenientWhereAllowed) {
  const Manifest expected = sample_manifest();
  Manifest no_icon = expected;
  no_icon.metadata.icon_path.reset();
  Manifest no_chunks = expected;
  no_chunks.files[1].chunks.clear();
  // `expect` points at the manifests declared above, which outlive the cases.
  struct Case {
    std::string name, pattern, replacement;
    const Manifest* expect;
  };
  // In the missing-chunks case the pattern takes the rest of the text from the second record's
  // chunk list on, and `}]}` puts back the ends of the record, the file list and the manifest.
  // `$1` stands for the captured text, so the last case moves `format_version` behind the other
  // keys.
  const std::vector<Case> cases = {
      {"icon missing", ",\"icon_path\":\"assets/app-icon.png\"", "", &no_icon},
      {"icon null", "\"icon_path\":\"assets/app-icon.png\"", "\"icon_path\":null", &no_icon},
      {"chunks missing", ",\"chunks\":\\[\\{.*\\]\\}\\]\\}$", "}]}", &no_chunks},
      {"unknown keys", "\"entry_path\"", "\"extra\":{\"deep\":[1.5,-2,null]},\"entry_path\"", &expected},
      {"surrounding white space", "^(.*)$", " \n\t$1\r\n ", &expected},
      {"keys in any order", "\\{\"format_version\":2,(.*)\\}$", "{$1,\"format_version\":2}", &expected},
  };
  for (const Case& c : cases) {
    auto r = parse_edited(c.pattern, c.replacement);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, *c.expect) << c.name;
  }
}

// Bulk that no record needs is refused; containers where a field wants a
// value fail at once with the reader's own text.
TEST(Manifest, BulkBeyondTheRecordsIsRefused) {
  struct Case {
    std::string name, pattern, replacement, detail;
  };
  const std::string bulk(1 << 20, 'x');
  std::string tree = "[";
  // Each round adds 10 characters, so the tree comes to about a million bytes of small containers;
  // the `0]` after the loop closes the list behind the last comma.
  for (int i = 0; i < 100000; ++i) tree += "{\"k\":[1]},";
  tree += "0]";
  std::string many_zeros;
  // Twenty zeros on top of the nonce's own twelve give the 32 elements that the message reports.
  for (int i = 0; i < 20; ++i) many_zeros += "0,";
  // The three bulk cases are valid JSON, refused for their size alone. The type errors name the
  // container as a whole, and duplicate keys count as errors even where the value is ignored.
  const std::vector<Case> cases = {
      {"large ignored string", "\"entry_path\"", "\"extra\":\"" + bulk + "\",\"entry_path\"",
       "manifest is larger than its records need"},
      {"large ignored tree", "\"entry_path\"", "\"extra\":" + tree + ",\"entry_path\"",
       "manifest is larger than its records need"},
      {"white space", "\\}$", std::string(1 << 20, ' ') + "}", "manifest is larger than its records need"},
      {"object for a text", "\"mime\":\"text/html\"", "\"mime\":{\"a\":1}",
       "invalid type for `mime`: object, expected a string"},
      {"array for a number", "\"width\":1280", "\"width\":[1]",
       "invalid type for `width`: array, expected an unsigned integer"},
      {"object in a byte array", "\"nonce\":\\[0,", "\"nonce\":[{},",
       "invalid type for `nonce`: object, expected an unsigned integer"},
      {"many bytes", "\"nonce\":\\[0,", "\"nonce\":[0," + many_zeros,
       "invalid length for `nonce`: 32 elements, expected 12"},
      {"duplicate ignored key", "\"entry_path\"", "\"extra\":1,\"extra\":2,\"entry_path\"", "duplicate key `extra`"},
      {"duplicate key inside an ignored value", "\"entry_path\"", "\"extra\":{\"a\":1,\"a\":2},\"entry_path\"",
       "duplicate key `a`"},
  };
  for (const Case& c : cases) {
    auto r = parse_edited(c.pattern, c.replacement);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, PackageErrorKind::Json) << c.name;
    EXPECT_NE(r.error().message().find(c.detail), std::string::npos)
        << c.name << ": " << r.error().message().substr(0, 200);
  }
}

// With a sink, each file record leaves as it closes, in text order; the
// sink's failure ends the reading with that failure, and so does the source's.
TEST(Manifest, RecordsGoToTheSinkAsTheyClose) {
  const Manifest m = sample_manifest();
  const std::string text = text_of(*serialize_manifest(m));
  std::vector<FileRecord> taken;
  // Pieces of 5 bytes spread each record over many calls, so a record has to be gathered across
  // pieces before it can leave.
  auto r = parse_manifest(source_in_pieces(text, 5), [&](FileRecord&& f) -> PackageResult<void> {
    taken.push_back(std::move(f));
    return {};
  });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Records given to the sink are not kept in the result as well; the remaining fields are filled
  // as usual.
  EXPECT_TRUE(r->files.empty());
  EXPECT_EQ(taken, m.files);
  Manifest rest = m;
  rest.files.clear();
  EXPECT_EQ(*r, rest);

  std::size_t calls = 0;
  auto refused = parse_manifest(source_in_pieces(text, 5), [&](FileRecord&&) -> PackageResult<void> {
    ++calls;
    return std::unexpected(PackageError::invalid("duplicate resource path"));
  });
  EXPECT_EQ(refused.error(), PackageError::invalid("duplicate resource path"));
  // The sample has two records, so a single call shows that the reading stopped at the first
  // refusal.
  EXPECT_EQ(calls, 1u);

  // Promises the right size but fails on the first call, and the I/O error must come back as such,
  // not as a parse error about cut text.
  const ManifestSource broken{text.size(),
                              []() -> PackageResult<std::span<const std::uint8_t>> {
                                return std::unexpected(PackageError::io("failed to fill whole buffer"));
                              },
                              {}};
  EXPECT_EQ(parse_manifest(broken).error(), PackageError::io("failed to fill whole buffer"));
}

// Bulk ahead of the records that would justify it ends a streamed reading
// early, with the text of the whole-text check; the rest is never asked for.
TEST(Manifest, BulkAheadOfTheRecordsEndsTheReadingEarly) {
  const std::string text = text_of(*serialize_manifest(sample_manifest()));
  // Eight MiB of leading spaces are legal JSON, so only the size rule can object to them.
  const std::string bulky = std::string(8 << 20, ' ') + text;
  std::size_t asked = 0;
  auto r = parse_manifest(source_in_pieces(bulky, 64 * 1024, &asked));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), parse_manifest(std::string_view(bulky)).error());
  // The size in the message is the declared total, although the reading stopped long before that
  // many bytes were seen.
  EXPECT_EQ(r.error().message(),
            "JSON error: manifest is larger than its records need: " + std::to_string(bulky.size()) + " bytes");
  // The 8 MiB alone would take 128 pieces of 64 KiB; fewer than 32 calls means that less than 2
  // MiB was taken.
  EXPECT_LT(asked, 32u);
}

TEST(Manifest, DeepNestingIsAnErrorNotACrash) {
  // The brackets are balanced and sit under an unknown key, so this is a value to be skipped. A
  // reader that recursed once for each level without a limit could run out of stack here.
  std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = parse_manifest(std::string_view(deep));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, PackageErrorKind::Json);
}

}  // namespace
}  // namespace zeft
