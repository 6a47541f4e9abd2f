// Reading a manifest: the record builder both readers drive, and the
// generic reader behind the fast one.
#include "zeft/manifest.hpp"

#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <streambuf>
#include <string_view>
#include <vector>

#include "manifest_fast_reader.hpp"

namespace zeft {
namespace {

using detail::AllowanceCount;
using detail::FastReadOutcome;
using detail::manifest_too_large;
using detail::PieceFeed;
using detail::read_manifest_fast;
using nlohmann::json;

// ---------------------------------------------------------------- reading

// Far deeper than any manifest; bounds the levels kept for hostile input.
constexpr std::size_t kMaxDepth = 64;

// The largest value of each width. check_number compares with these before store_number narrows,
// so a cast cannot drop bits.
constexpr std::uint64_t kU8 = std::numeric_limits<std::uint8_t>::max();
constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// What a key of a record holds.
enum class Slot { Uint, Text, TextOrNull, Bool, Bytes, Metadata, Files, Chunks };
// Which record or list a container on the stack is.
enum class Frame { Manifest, Metadata, File, Chunk, FileList, ChunkList, ByteArray, Skipped };

// One key of a record. Its position in the table is the field number: key() puts it in
// Level::field and uses it as a bit of Level::seen, and store_number and store_text pick their
// targets by it. Inserting or moving a row therefore means changing those two methods, and a table
// can hold at most 32 rows.
struct KeySlot {
  std::string_view key;
  Slot slot;
  std::uint64_t limit = 0;  // largest number, or the length of a byte array
  // When false, an absent key leaves the record's default value in place instead of failing in
  // close().
  bool required = true;
};

// The fields of each record, in the order their absence is reported.
constexpr KeySlot kManifestKeys[] = {{"format_version", Slot::Uint, kU16},
                                     {"package_id", Slot::Bytes, 16},
                                     {"metadata", Slot::Metadata},
                                     {"entry_path", Slot::Text},
                                     {"files", Slot::Files}};
constexpr KeySlot kMetadataKeys[] = {{"title", Slot::Text},
                                     {"author", Slot::Text},
                                     {"width", Slot::Uint, kU32},
                                     {"height", Slot::Uint, kU32},
                                     {"icon_path", Slot::TextOrNull, 0, false}};
// Positions 0, 3, 4 and 5 are the numbers that index the targets array in store_number, and
// position 1 tells path from mime in store_text.
constexpr KeySlot kFileKeys[] = {{"id", Slot::Uint, kU64},
                                 {"path", Slot::Text},
                                 {"mime", Slot::Text},
                                 {"offset", Slot::Uint, kU64},
                                 {"encrypted_len", Slot::Uint, kU64},
                                 {"original_len", Slot::Uint, kU64},
                                 {"compressed", Slot::Bool},
                                 {"nonce", Slot::Bytes, 12},
                                 {"hash", Slot::Bytes, 32},
                                 {"chunks", Slot::Chunks, 0, false}};
constexpr KeySlot kChunkKeys[] = {{"offset", Slot::Uint, kU64},       {"encrypted_len", Slot::Uint, kU64},
                                  {"original_len", Slot::Uint, kU32}, {"compressed", Slot::Bool},
                                  {"nonce", Slot::Bytes, 12},         {"hash", Slot::Bytes, 32}};

std::span<const KeySlot> table_of(Frame frame) {
  switch (frame) {
    case Frame::Manifest:
      return kManifestKeys;
    case Frame::Metadata:
      return kMetadataKeys;
    case Frame::File:
      return kFileKeys;
    case Frame::Chunk:
      return kChunkKeys;
    default:
      return {};
  }
}

const char* record_name(Frame frame) {
  switch (frame) {
    case Frame::Manifest:
      return "Manifest";
    case Frame::Metadata:
      return "BookMetadata";
    case Frame::File:
      return "FileRecord";
    default:
      return "ChunkRecord";
  }
}

// A scalar as the parser reports it. Numbers that no field accepts carry the
// reason, so that they fail where a field reads them but not inside ignored keys.
struct Scalar {
  enum Kind { Null, Boolean, Number, BadNumber, String } kind = Null;
  std::uint64_t number = 0;
  bool boolean = false;
  // Points at the parser's own buffer and is good only during the event; store_text may move the
  // contents out.
  std::string* text = nullptr;
  std::string reason;

  static Scalar of(Kind kind) {
    Scalar v;
    v.kind = kind;
    return v;
  }
  static Scalar bad_number(std::string reason) {
    Scalar v = of(BadNumber);
    v.reason = std::move(reason);
    return v;
  }

  const char* type_name() const {
    switch (kind) {
      case Null:
        return "null";
      case Boolean:
        return "boolean";
      case String:
        return "string";
      default:
        return "number";
    }
  }
};

std::string wrong_type(std::string_view name, std::string_view found, std::string_view expected) {
  return "invalid type for `" + std::string(name) + "`: " + std::string(found) + ", expected " + std::string(expected);
}

// Builds the records straight from the parser's events, while enforcing
// what the generic reader allows: no repeated keys, and numbers only as
// non-negative whole values within 64 bits. Values under keys that no record
// reads are checked for syntax and repeated keys but never kept, and a value
// of the wrong kind fails at once, so hostile input cannot make it hold much.
// A file record leaves as soon as it closes: to the sink, or into the list.
class RecordSax final : public nlohmann::json_sax<json> {
 public:
  explicit RecordSax(const FileRecordSink& on_file) : on_file_(on_file) {}

  Manifest manifest;
  // PieceFeed holds a reference to this and asks for its allowance before it pulls a piece, so
  // records and texts must be counted as they are read, not at the end.
  AllowanceCount counted;
  std::string error;                       // a Json error's text
  std::optional<PackageError> sink_error;  // the sink's own failure
  std::optional<std::string> root_error;   // a root that is not an object, once it parsed

  bool null() override { return scalar(Scalar::of(Scalar::Null)); }
  bool boolean(bool v) override {
    Scalar s = Scalar::of(Scalar::Boolean);
    s.boolean = v;
    return scalar(std::move(s));
  }
  // The generic parser calls this for whole numbers written with a minus sign; those without one
  // that fit 64 bits go to number_unsigned. The value becomes a reason rather than a failure,
  // because an ignored key may hold it.
  bool number_integer(number_integer_t v) override {
    return scalar(Scalar::bad_number("negative numbers are not allowed: " + std::to_string(v)));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Scalar s = Scalar::of(Scalar::Number);
    s.number = v;
    return scalar(std::move(s));
  }
  // Whole numbers too large for 64 bits arrive here as well as fractions, so the text decides the
  // reason: 1.0 and 1e3 have a point or an exponent, -9223372036854775809 has a sign, and
  // 18446744073709551616 has neither and is out of range.
  bool number_float(number_float_t, const string_t& text) override {
    std::string reason;
    if (text.find_first_of(".eE") != string_t::npos) {
      reason = "fractions and exponents are not allowed: " + text;
    } else if (!text.empty() && text[0] == '-') {
      reason = "negative numbers are not allowed: " + text;
    } else {
      reason = "number out of range: " + text;
    }
    return scalar(Scalar::bad_number(std::move(reason)));
  }
  bool string(string_t& v) override {
    Scalar s = Scalar::of(Scalar::String);
    s.text = &v;
    return scalar(std::move(s));
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Finds the field the next value fills and refuses a repeat. In a manifest, entry_path is at
  // position 3, so its bit is 8: the first one sets that bit in seen, and a second finds it set
  // and fails.
  bool key(string_t& k) override {
    Level& top = stack_.back();
    // Without this reset, the value of an unknown key would be stored in the field of the key
    // before it.
    top.field = -1;
    const std::span<const KeySlot> table = table_of(top.frame);
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].key != k) continue;
      const std::uint32_t bit = 1u << i;
      if ((top.seen & bit) != 0) return fail("duplicate key `" + k + "`");
      top.seen |= bit;
      top.field = static_cast<int>(i);
      return true;
    }
    if (!top.other_keys.insert(k).second) return fail("duplicate key `" + k + "`");
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

 private:
  struct Level {
    Frame frame;
    int field = -1;                    // table position of the value that comes next; -1 when ignored
    std::uint32_t seen = 0;            // table positions of the keys met so far
    std::set<std::string> other_keys;  // keys no record reads, for the repeat check
    const KeySlot* list = nullptr;     // the field a byte array or list belongs to
    std::uint8_t* bytes = nullptr;     // where a byte array's elements go
    std::uint64_t count = 0;           // elements seen in a byte array
  };

  const FileRecordSink& on_file_;
  std::vector<Level> stack_;
  // One record of each kind is enough: files cannot nest in files nor chunks in chunks, and a
  // chunk is built while its file is still open.
  FileRecord file_;
  ChunkRecord chunk_;

  // Keeps the first error, and returns false so that callers can pass it straight on to the
  // parser, which stops at a false event.
  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }
  // Growing the stack can move its levels, so a reference to the top one must not be used after a
  // push.
  bool push(Frame frame, const KeySlot* list = nullptr, std::uint8_t* bytes = nullptr) {
    stack_.push_back(Level{frame, -1, 0, {}, list, bytes, 0});
    return true;
  }

  // The field the next value belongs to, or null when it is ignored.
  const KeySlot* pending_field() const {
    const Level& top = stack_.back();
    if (top.field < 0) return nullptr;
    return &table_of(top.frame)[static_cast<std::size_t>(top.field)];
  }

  bool open(bool object) {
    // Skipped containers take levels as well, so they count: with 64 open, the next one fails.
    if (stack_.size() >= kMaxDepth) return fail("nesting is too deep");
    const char* kind = object ? "object" : "array";
    if (stack_.empty()) {
      if (!object) return fail(wrong_type("manifest", kind, "an object"));
      return push(Frame::Manifest);
    }
    const Level& top = stack_.back();
    switch (top.frame) {
      case Frame::Skipped:
        return push(Frame::Skipped);
      case Frame::FileList:
        if (!object) return fail(wrong_type("files", kind, "an object"));
        // The last record has been moved away, and chunks is optional, so without a fresh record a
        // file with no chunks key could show those of the file before.
        file_ = FileRecord{};
        return push(Frame::File);
      case Frame::ChunkList:
        if (!object) return fail(wrong_type("chunks", kind, "an object"));
        chunk_ = ChunkRecord{};
        return push(Frame::Chunk);
      case Frame::ByteArray:
        return fail(wrong_type(top.list->key, kind, "an unsigned integer"));
      default:
        break;
    }
    const KeySlot* f = pending_field();
    if (f == nullptr) return push(Frame::Skipped);
    switch (f->slot) {
      case Slot::Uint:
        return fail(wrong_type(f->key, kind, "an unsigned integer"));
      case Slot::Text:
      case Slot::TextOrNull:
        return fail(wrong_type(f->key, kind, "a string"));
      case Slot::Bool:
        return fail(wrong_type(f->key, kind, "a boolean"));
      case Slot::Metadata:
        if (!object) return fail(wrong_type(f->key, kind, "an object"));
        return push(Frame::Metadata);
      case Slot::Files:
      case Slot::Chunks:
        if (object) return fail(wrong_type(f->key, kind, "an array"));
        return push(f->slot == Slot::Files ? Frame::FileList : Frame::ChunkList, f);
      case Slot::Bytes:
        if (object) return fail(wrong_type(f->key, kind, "an array"));
        return push(Frame::ByteArray, f, bytes_of(top.frame, *f));
    }
    return push(Frame::Skipped);
  }

  // Where the byte array of a field goes.
  std::uint8_t* bytes_of(Frame frame, const KeySlot& f) {
    if (frame == Frame::Manifest) return manifest.package_id.data();
    const bool nonce = f.key == "nonce";
    if (frame == Frame::File) return nonce ? file_.nonce.data() : file_.hash.data();
    return nonce ? chunk_.nonce.data() : chunk_.hash.data();
  }

  // Checks a container as a whole before its level is dropped: a byte array for its length, a
  // record for its required keys. Only then is a chunk or file passed on, so neither the list nor
  // the sink gets a record with a required field missing.
  bool close() {
    Level& top = stack_.back();
    switch (top.frame) {
      case Frame::ByteArray:
        if (top.count != top.list->limit) {
          return fail("invalid length for `" + std::string(top.list->key) + "`: " + std::to_string(top.count) +
                      " elements, expected " + std::to_string(top.list->limit));
        }
        break;
      case Frame::Manifest:
      case Frame::Metadata:
      case Frame::File:
      case Frame::Chunk: {
        const std::span<const KeySlot> table = table_of(top.frame);
        for (std::size_t i = 0; i < table.size(); ++i) {
          if (table[i].required && (top.seen & (1u << i)) == 0) {
            return fail("missing field `" + std::string(table[i].key) + "` in " + record_name(top.frame));
          }
        }
        if (top.frame == Frame::Chunk) {
          ++counted.records;
          file_.chunks.push_back(chunk_);
        } else if (top.frame == Frame::File && !emit_file()) {
          return false;
        }
        break;
      }
      default:
        break;
    }
    stack_.pop_back();
    return true;
  }

  // Hands over the finished file. Later text can still be unread at this point, so a sink may have
  // taken files from a manifest that fails further on.
  bool emit_file() {
    ++counted.records;
    // The sizes have to be read before file_ is moved away below.
    counted.text += file_.path.size() + file_.mime.size();
    if (!on_file_) {
      manifest.files.push_back(std::move(file_));
      return true;
    }
    if (auto r = on_file_(std::move(file_)); !r) {
      sink_error = r.error();
      return false;
    }
    return true;
  }

  bool scalar(Scalar v) {
    if (stack_.empty()) {
      // Reported once the text has parsed, as a tree reader would.
      root_error = wrong_type("manifest", v.type_name(), "an object");
      // Going on lets a syntax error later in the text win: 5 followed by stray letters fails as
      // malformed, not as a wrong root.
      return true;
    }
    Level& top = stack_.back();
    switch (top.frame) {
      case Frame::Skipped:
        return true;
      case Frame::ByteArray:
        // Elements past the length are counted, not kept.
        if (++top.count > top.list->limit) return true;
        if (!check_number(v, *top.list, kU8)) return false;
        // The count was raised above, so the first element goes to index 0 and the last allowed
        // one to limit - 1; any later element returned before this write.
        top.bytes[top.count - 1] = static_cast<std::uint8_t>(v.number);
        return true;
      case Frame::FileList:
        return fail(wrong_type("files", v.type_name(), "an object"));
      case Frame::ChunkList:
        return fail(wrong_type("chunks", v.type_name(), "an object"));
      default:
        break;
    }
    const KeySlot* f = pending_field();
    if (f == nullptr) return true;
    switch (f->slot) {
      case Slot::Uint:
        if (!check_number(v, *f, f->limit)) return false;
        store_number(top.frame, top.field, v.number);
        return true;
      case Slot::TextOrNull:
        // A null leaves the record's default, as an absent key would; anything else is held to the
        // rule for plain text.
        if (v.kind == Scalar::Null) return true;
        [[fallthrough]];
      case Slot::Text:
        if (v.kind != Scalar::String) return fail(wrong_type(f->key, v.type_name(), "a string"));
        counted.text += top.frame == Frame::File ? 0 : v.text->size();  // a file's texts count as it closes
        store_text(top.frame, top.field, std::move(*v.text));
        return true;
      case Slot::Bool:
        if (v.kind != Scalar::Boolean) return fail(wrong_type(f->key, v.type_name(), "a boolean"));
        (top.frame == Frame::File ? file_.compressed : chunk_.compressed) = v.boolean;
        return true;
      case Slot::Bytes:
      case Slot::Files:
      case Slot::Chunks:
        return fail(wrong_type(f->key, v.type_name(), "an array"));
      case Slot::Metadata:
        return fail(wrong_type(f->key, v.type_name(), "an object"));
    }
    return true;
  }

  // The order matters: a BadNumber has its own reason and would otherwise be reported as a wrong
  // type. The limit comes last, so a chunk's original_len of 4294967296 fails against 4294967295,
  // and a byte array's element of 256 against 255.
  bool check_number(const Scalar& v, const KeySlot& f, std::uint64_t max) {
    if (v.kind == Scalar::BadNumber) return fail("invalid number for `" + std::string(f.key) + "`: " + v.reason);
    if (v.kind != Scalar::Number) return fail(wrong_type(f.key, v.type_name(), "an unsigned integer"));
    if (v.number > max) return fail("`" + std::string(f.key) + "` out of range: " + std::to_string(v.number));
    return true;
  }

  // The number has passed check_number for its field, so the casts keep its value. The field
  // numbers are positions in the key tables.
  void store_number(Frame frame, int field, std::uint64_t n) {
    switch (frame) {
      case Frame::Manifest:
        manifest.format_version = static_cast<std::uint16_t>(n);
        break;
      case Frame::Metadata:
        (field == 2 ? manifest.metadata.width : manifest.metadata.height) = static_cast<std::uint32_t>(n);
        break;
      case Frame::File: {
        // Indexed by position in kFileKeys. The null entries are path and mime, which go through
        // store_text; no number field comes after position 5.
        std::uint64_t* const targets[] = {&file_.id,          nullptr, nullptr, &file_.offset, &file_.encrypted_len,
                                          &file_.original_len};
        *targets[field] = n;
        break;
      }
      case Frame::Chunk:
        if (field == 0) chunk_.offset = n;
        if (field == 1) chunk_.encrypted_len = n;
        if (field == 2) chunk_.original_len = static_cast<std::uint32_t>(n);
        break;
      default:
        break;
    }
  }

  void store_text(Frame frame, int field, std::string&& text) {
    switch (frame) {
      case Frame::Manifest:
        manifest.entry_path = std::move(text);
        break;
      case Frame::Metadata:
        if (field == 0) manifest.metadata.title = std::move(text);
        if (field == 1) manifest.metadata.author = std::move(text);
        if (field == 4) manifest.metadata.icon_path = std::move(text);
        break;
      case Frame::File:
        // Copied, not moved: the parser's buffer has grown by doubling, and a
        // copy of exact size matters when tens of thousands of records are kept.
        (field == 1 ? file_.path : file_.mime).assign(text);
        break;
      default:
        break;
    }
  }
};

// Hands the feed's pieces to the generic parser.
class SourceBuffer final : public std::streambuf {
 public:
  explicit SourceBuffer(PieceFeed& feed) : feed_(feed) {}

 protected:
  // Called when the get area is used up. The piece is read in place, so its bytes must stay valid
  // until the next one is pulled.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::span<const std::uint8_t> piece = feed_.next();
    // A failed feed looks like the end of the text here, so the caller has to look at feed.error
    // after the parse.
    if (piece.empty()) return traits_type::eof();
    // The parser only reads the get area; nothing is written through it.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(piece.data()));
    setg(begin, begin, begin + piece.size());
    return traits_type::to_int_type(*begin);
  }

 private:
  PieceFeed& feed_;
};

}  // namespace

// Repeats on a finished manifest the count RecordSax makes while reading, so a change to one
// belongs in the other. A single file with no chunks and ten bytes of text in all gives 65536 +
// 4096 + 60 = 69692.
std::uint64_t manifest_size_allowance(const Manifest& manifest) {
  AllowanceCount counted;
  counted.records = manifest.files.size();
  counted.text = manifest.entry_path.size() + manifest.metadata.title.size() + manifest.metadata.author.size() +
                 manifest.metadata.icon_path.value_or("").size();
  for (const FileRecord& f : manifest.files) {
    counted.records += f.chunks.size();
    counted.text += f.path.size() + f.mime.size();
  }
  return counted.allowance();
}

namespace {

// The fast reader's answer, or nothing when it gave up (the source rewound).
std::optional<PackageResult<Manifest>> parse_fast(const ManifestSource& source, const FileRecordSink& on_file) {
  RecordSax sax(on_file);
  PieceFeed feed(source, sax.counted);
  const FastReadOutcome outcome = read_manifest_fast(feed, sax);
  if (outcome == FastReadOutcome::GaveUp) {
    // A failed rewind is a final answer, since the text cannot be read again. The second reading
    // starts from the first record, so on_file can be given files again that it took before the
    // reader gave up.
    if (auto r = source.rewind(); !r) return std::unexpected(r.error());
    return std::nullopt;
  }
  // A feed failure and a sink failure both end in Stopped with no text in sax.error, so they are
  // looked at first; otherwise they would be reported as plain invalid JSON.
  if (feed.error) return std::unexpected(*feed.error);
  if (sax.sink_error) return std::unexpected(*sax.sink_error);
  if (outcome == FastReadOutcome::Stopped) {
    return std::unexpected(PackageError::json(sax.error.empty() ? "invalid JSON" : sax.error));
  }
  if (sax.root_error) return std::unexpected(PackageError::json(*sax.root_error));
  // The feed checks before it pulls a piece and lets 1 MiB more through, so a text that comes in
  // one piece is not stopped there. This compares the stated size with the final counts.
  if (source.size > sax.counted.allowance()) return std::unexpected(manifest_too_large(source.size));
  return std::move(sax.manifest);
}

}  // namespace

// Tries the fast reader and falls back to the generic one when it gives up. A fallback reads the
// text twice, so the fast reader runs only for a source that can rewind.
PackageResult<Manifest> parse_manifest(const ManifestSource& source, const FileRecordSink& on_file) {
  if (source.rewind) {
    try {
      // A result held here is final, an error as much as a manifest; only an empty optional goes
      // on to the generic reader.
      if (auto fast = parse_fast(source, on_file)) return std::move(*fast);
    } catch (const std::exception& e) {
      return std::unexpected(PackageError::json(e.what()));
    }
  }
  try {
    // The builder and feed start from zero, since the fast attempt may have ended in the middle of
    // a record.
    RecordSax sax(on_file);
    PieceFeed feed(source, sax.counted);
    SourceBuffer buffer(feed);
    std::istream in(&buffer);
    // The last two arguments make text after the root value an error and do not accept comments.
    const bool ok = json::sax_parse(in, &sax, json::input_format_t::json, true, false);
    // The source's own failure (or the early end) explains a parse that broke off.
    if (feed.error) return std::unexpected(*feed.error);
    if (sax.sink_error) return std::unexpected(*sax.sink_error);
    if (!ok) return std::unexpected(PackageError::json(sax.error.empty() ? "invalid JSON" : sax.error));
    if (sax.root_error) return std::unexpected(PackageError::json(*sax.root_error));
    if (source.size > sax.counted.allowance()) return std::unexpected(manifest_too_large(source.size));
    return std::move(sax.manifest);
  } catch (const std::exception& e) {
    return std::unexpected(PackageError::json(e.what()));
  }
}

// Gives the bytes as one piece, then an empty one for the end. Since a rewind is present, the fast
// reader goes first. The lambdas refer to locals, which last until the parse returns.
PackageResult<Manifest> parse_manifest(std::span<const std::uint8_t> bytes) {
  bool given = false;
  const ManifestSource whole{bytes.size(),
                             [&]() -> PackageResult<std::span<const std::uint8_t>> {
                               if (given) return std::span<const std::uint8_t>{};
                               given = true;
                               return bytes;
                             },
                             [&]() -> PackageResult<void> {
                               given = false;
                               return {};
                             }};
  return parse_manifest(whole);
}

PackageResult<Manifest> parse_manifest(std::string_view text) {
  return parse_manifest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zeft
