#include "zeft/manifest.hpp"

#include <charconv>
#include <limits>
#include <set>
#include <string_view>
#include <variant>
#include <nlohmann/json.hpp>
#include <vector>

namespace zeft {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------- reading

// Far deeper than any manifest; bounds the tree built from hostile input.
constexpr std::size_t kMaxDepth = 64;

// What a key of a record holds; containers only where a field wants one.
enum class Slot { Uint, Text, TextOrNull, Bool, Bytes, Metadata, Files, Chunks, Ignored };
// Which record or list a container on the stack is.
enum class Frame { Manifest, Metadata, File, Chunk, FileList, ChunkList, ByteArray, Skipped };

struct KeySlot {
  std::string_view key;
  Slot slot;
  std::size_t bytes = 0;  // length of a byte array
};

constexpr KeySlot kManifestKeys[] = {{"format_version", Slot::Uint},
                                     {"package_id", Slot::Bytes, 16},
                                     {"metadata", Slot::Metadata},
                                     {"entry_path", Slot::Text},
                                     {"files", Slot::Files}};
constexpr KeySlot kMetadataKeys[] = {{"title", Slot::Text},
                                     {"author", Slot::Text},
                                     {"width", Slot::Uint},
                                     {"height", Slot::Uint},
                                     {"icon_path", Slot::TextOrNull}};
constexpr KeySlot kFileKeys[] = {
    {"id", Slot::Uint},         {"path", Slot::Text},          {"mime", Slot::Text},
    {"offset", Slot::Uint},     {"encrypted_len", Slot::Uint}, {"original_len", Slot::Uint},
    {"compressed", Slot::Bool}, {"nonce", Slot::Bytes, 12},    {"hash", Slot::Bytes, 32},
    {"chunks", Slot::Chunks}};
constexpr KeySlot kChunkKeys[] = {{"offset", Slot::Uint},       {"encrypted_len", Slot::Uint},
                                  {"original_len", Slot::Uint}, {"compressed", Slot::Bool},
                                  {"nonce", Slot::Bytes, 12},   {"hash", Slot::Bytes, 32}};

template <std::size_t N>
KeySlot find_slot(const KeySlot (&table)[N], std::string_view key) {
  for (const KeySlot& k : table) {
    if (k.key == key) return k;
  }
  return {key, Slot::Ignored};
}

// Builds a tree of exactly what the records read, while enforcing what the
// generic reader allows: no repeated keys, and numbers only as non-negative
// whole values within 64 bits. Values under keys that no record reads are
// checked for syntax and repeated keys but never kept, and a container where
// a field wants something else fails at once, so hostile input cannot make
// the tree large.
class StrictSax final : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  // Numbers that no field accepts are kept as a marker carrying the reason,
  // so that they fail where a field reads them but not inside ignored keys.
  bool number_integer(number_integer_t v) override {
    return put(rejected_number("negative numbers are not allowed: " + std::to_string(v)));
  }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t, const string_t& text) override {
    if (text.find_first_of(".eE") != string_t::npos) {
      return put(rejected_number("fractions and exponents are not allowed: " + text));
    }
    if (!text.empty() && text[0] == '-') return put(rejected_number("negative numbers are not allowed: " + text));
    return put(rejected_number("number out of range: " + text));
  }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  static json rejected_number(const std::string& reason) {
    return json::binary(json::binary_t::container_type(reason.begin(), reason.end()));
  }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& k) override {
    Level& level = stack_.back();
    if (level.node != nullptr && level.node->contains(k)) return fail("duplicate key `" + k + "`");
    if (!level.ignored_keys.insert(k).second) return fail("duplicate key `" + k + "`");
    switch (level.frame) {
      case Frame::Manifest:
        pending_ = find_slot(kManifestKeys, k);
        break;
      case Frame::Metadata:
        pending_ = find_slot(kMetadataKeys, k);
        break;
      case Frame::File:
        pending_ = find_slot(kFileKeys, k);
        break;
      case Frame::Chunk:
        pending_ = find_slot(kChunkKeys, k);
        break;
      default:
        pending_ = {{}, Slot::Ignored};
        break;
    }
    if (pending_.slot != Slot::Ignored) level.ignored_keys.erase(k);  // kept keys are checked on the node
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

 private:
  struct Level {
    Frame frame;
    json* node;             // null while skipping
    std::string_view name;  // field name of a byte array or list
    std::size_t bytes = 0;  // expected length of a byte array
    std::size_t count = 0;  // elements seen in a byte array
    std::set<std::string> ignored_keys;
  };
  std::vector<Level> stack_;
  std::string pending_key_;
  KeySlot pending_{{}, Slot::Ignored};

  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }
  bool skipping() const { return !stack_.empty() && stack_.back().node == nullptr; }
  bool in_object() const { return !stack_.empty() && stack_.back().node != nullptr && stack_.back().node->is_object(); }

  json* put_slot(json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Level& level = stack_.back();
    if (level.node->is_object()) return &((*level.node)[pending_key_] = std::move(v));
    if (level.frame == Frame::ByteArray && ++level.count > level.bytes) return nullptr;  // counted, not kept
    level.node->push_back(std::move(v));
    return &level.node->back();
  }
  bool put(json&& v) {
    if (skipping() || (in_object() && pending_.slot == Slot::Ignored)) return true;
    put_slot(std::move(v));
    return true;
  }
  static std::string wrong_type(std::string_view name, bool object, std::string_view expected) {
    return "invalid type for `" + std::string(name) + "`: " + (object ? "object" : "array") + ", expected " +
           std::string(expected);
  }
  // What a container opened here becomes, or the reader's own type error.
  std::variant<Level, std::string> classify(bool object) const {
    auto level = [](Frame f, std::string_view name = {}, std::size_t bytes = 0) {
      return Level{f, nullptr, name, bytes, 0, {}};
    };
    if (stack_.empty()) {
      if (object) return level(Frame::Manifest);
      return wrong_type("manifest", false, "an object");
    }
    const Level& parent = stack_.back();
    if (parent.node == nullptr) return level(Frame::Skipped);
    switch (parent.frame) {
      case Frame::FileList:
      case Frame::ChunkList:
        if (object) return level(parent.frame == Frame::FileList ? Frame::File : Frame::Chunk);
        return wrong_type(parent.name, false, "an object");
      case Frame::ByteArray:
        return wrong_type(parent.name, object, "an unsigned integer");
      default:
        break;
    }
    const std::string_view name = pending_.key;
    switch (pending_.slot) {
      case Slot::Ignored:
        return level(Frame::Skipped);
      case Slot::Uint:
        return wrong_type(name, object, "an unsigned integer");
      case Slot::Text:
      case Slot::TextOrNull:
        return wrong_type(name, object, "a string");
      case Slot::Bool:
        return wrong_type(name, object, "a boolean");
      case Slot::Metadata:
        if (object) return level(Frame::Metadata);
        return wrong_type(name, false, "an object");
      case Slot::Files:
      case Slot::Chunks:
        if (!object) return level(pending_.slot == Slot::Files ? Frame::FileList : Frame::ChunkList, name);
        return wrong_type(name, true, "an array");
      case Slot::Bytes:
        if (!object) return level(Frame::ByteArray, name, pending_.bytes);
        return wrong_type(name, true, "an array");
    }
    return level(Frame::Skipped);
  }
  bool open(bool object) {
    if (stack_.size() >= kMaxDepth) return fail("nesting is too deep");
    auto next = classify(object);
    if (auto* text = std::get_if<std::string>(&next)) return fail(std::move(*text));
    Level level = std::move(std::get<Level>(next));
    if (level.frame != Frame::Skipped) level.node = put_slot(object ? json::object() : json::array());
    stack_.push_back(std::move(level));
    return true;
  }
  bool close() {
    const Level& level = stack_.back();
    if (level.frame == Frame::ByteArray && level.count > level.bytes) {
      return fail("invalid length for `" + std::string(level.name) + "`: " + std::to_string(level.count) +
                  " elements, expected " + std::to_string(level.bytes));
    }
    stack_.pop_back();
    pending_ = {{}, Slot::Ignored};
    return true;
  }
};

struct ReadError {
  std::string text;
};

const char* type_name(const json& v) { return v.is_binary() ? "number" : v.type_name(); }

const json& field(const json& obj, const char* name, const char* record) {
  auto it = obj.find(name);
  if (it == obj.end()) throw ReadError{std::string("missing field `") + name + "` in " + record};
  return *it;
}

std::uint64_t read_uint(const json& v, const char* name, std::uint64_t max) {
  if (v.is_binary()) {
    const auto& reason = v.get_binary();
    throw ReadError{std::string("invalid number for `") + name + "`: " + std::string(reason.begin(), reason.end())};
  }
  if (!v.is_number_unsigned()) {
    throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected an unsigned integer"};
  }
  const std::uint64_t n = v.get<std::uint64_t>();
  if (n > max) throw ReadError{std::string("`") + name + "` out of range: " + std::to_string(n)};
  return n;
}

std::string read_text(const json& v, const char* name) {
  if (!v.is_string())
    throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected a string"};
  return v.get<std::string>();
}

bool read_bool(const json& v, const char* name) {
  if (!v.is_boolean())
    throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected a boolean"};
  return v.get<bool>();
}

const json& read_object(const json& v, const char* name) {
  if (!v.is_object())
    throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected an object"};
  return v;
}

const json& read_array(const json& v, const char* name) {
  if (!v.is_array())
    throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected an array"};
  return v;
}

template <std::size_t N>
std::array<std::uint8_t, N> read_bytes(const json& v, const char* name) {
  const json& a = read_array(v, name);
  if (a.size() != N) {
    throw ReadError{std::string("invalid length for `") + name + "`: " + std::to_string(a.size()) +
                    " elements, expected " + std::to_string(N)};
  }
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(read_uint(a[i], name, 255));
  return out;
}

constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

ChunkRecord read_chunk(const json& v) {
  const json& o = read_object(v, "chunks");
  ChunkRecord c;
  c.offset = read_uint(field(o, "offset", "ChunkRecord"), "offset", kU64);
  c.encrypted_len = read_uint(field(o, "encrypted_len", "ChunkRecord"), "encrypted_len", kU64);
  c.original_len = static_cast<std::uint32_t>(read_uint(field(o, "original_len", "ChunkRecord"), "original_len", kU32));
  c.compressed = read_bool(field(o, "compressed", "ChunkRecord"), "compressed");
  c.nonce = read_bytes<12>(field(o, "nonce", "ChunkRecord"), "nonce");
  c.hash = read_bytes<32>(field(o, "hash", "ChunkRecord"), "hash");
  return c;
}

FileRecord read_file(const json& v) {
  const json& o = read_object(v, "files");
  FileRecord f;
  f.id = read_uint(field(o, "id", "FileRecord"), "id", kU64);
  f.path = read_text(field(o, "path", "FileRecord"), "path");
  f.mime = read_text(field(o, "mime", "FileRecord"), "mime");
  f.offset = read_uint(field(o, "offset", "FileRecord"), "offset", kU64);
  f.encrypted_len = read_uint(field(o, "encrypted_len", "FileRecord"), "encrypted_len", kU64);
  f.original_len = read_uint(field(o, "original_len", "FileRecord"), "original_len", kU64);
  f.compressed = read_bool(field(o, "compressed", "FileRecord"), "compressed");
  f.nonce = read_bytes<12>(field(o, "nonce", "FileRecord"), "nonce");
  f.hash = read_bytes<32>(field(o, "hash", "FileRecord"), "hash");
  // A missing `chunks` reads as no chunks; an explicit null is a type error.
  if (auto it = o.find("chunks"); it != o.end()) {
    for (const json& c : read_array(*it, "chunks")) f.chunks.push_back(read_chunk(c));
  }
  return f;
}

BookMetadata read_metadata(const json& v) {
  const json& o = read_object(v, "metadata");
  BookMetadata m;
  m.title = read_text(field(o, "title", "BookMetadata"), "title");
  m.author = read_text(field(o, "author", "BookMetadata"), "author");
  m.width = static_cast<std::uint32_t>(read_uint(field(o, "width", "BookMetadata"), "width", kU32));
  m.height = static_cast<std::uint32_t>(read_uint(field(o, "height", "BookMetadata"), "height", kU32));
  if (auto it = o.find("icon_path"); it != o.end() && !it->is_null()) m.icon_path = read_text(*it, "icon_path");
  return m;
}

Manifest read_manifest(const json& v) {
  const json& o = read_object(v, "manifest");
  Manifest m;
  m.format_version =
      static_cast<std::uint16_t>(read_uint(field(o, "format_version", "Manifest"), "format_version", kU16));
  m.package_id = read_bytes<16>(field(o, "package_id", "Manifest"), "package_id");
  m.metadata = read_metadata(field(o, "metadata", "Manifest"));
  m.entry_path = read_text(field(o, "entry_path", "Manifest"), "entry_path");
  for (const json& f : read_array(field(o, "files", "Manifest"), "files")) m.files.push_back(read_file(f));
  return m;
}

}  // namespace

std::uint64_t manifest_size_allowance(const Manifest& manifest) {
  // Generous for any writer's layout (indentation included): a fixed part,
  // a few KiB per record and every kept text escaped at its longest (\u00XX).
  constexpr std::uint64_t kBase = 64 * 1024;
  constexpr std::uint64_t kPerRecord = 4 * 1024;
  constexpr std::uint64_t kPerTextByte = 6;
  std::uint64_t records = manifest.files.size();
  std::uint64_t text = manifest.entry_path.size() + manifest.metadata.title.size() + manifest.metadata.author.size() +
                       manifest.metadata.icon_path.value_or("").size();
  for (const FileRecord& f : manifest.files) {
    records += f.chunks.size();
    text += f.path.size() + f.mime.size();
  }
  return kBase + kPerRecord * records + kPerTextByte * text;
}

namespace {

// The compact text written piece by piece, record by record, exactly as the
// JSON library would dump the whole tree (texts go through it one by one, so
// escaping and the refusal of invalid UTF-8 are its own).
class ManifestText {
 public:
  explicit ManifestText(const ManifestSink& sink) : sink_(sink) {}

  PackageResult<void> write(const Manifest& m) {
    put("{\"format_version\":");
    number(m.format_version);
    put(",\"package_id\":");
    bytes(m.package_id);
    put(",\"metadata\":{\"title\":");
    text(m.metadata.title);
    put(",\"author\":");
    text(m.metadata.author);
    put(",\"width\":");
    number(m.metadata.width);
    put(",\"height\":");
    number(m.metadata.height);
    put(",\"icon_path\":");
    if (m.metadata.icon_path) {
      text(*m.metadata.icon_path);
    } else {
      put("null");
    }
    put("},\"entry_path\":");
    text(m.entry_path);
    put(",\"files\":[");
    for (std::size_t i = 0; i < m.files.size(); ++i) {
      if (i != 0) put(",");
      file(m.files[i]);
      // Hand the text on a record at a time, so it never piles up.
      if (auto r = flush(); !r) return r;
    }
    put("]}");
    return flush();
  }

 private:
  void file(const FileRecord& f) {
    put("{\"id\":");
    number(f.id);
    put(",\"path\":");
    text(f.path);
    put(",\"mime\":");
    text(f.mime);
    put(",\"offset\":");
    number(f.offset);
    put(",\"encrypted_len\":");
    number(f.encrypted_len);
    put(",\"original_len\":");
    number(f.original_len);
    put(",\"compressed\":");
    put(f.compressed ? "true" : "false");
    put(",\"nonce\":");
    bytes(f.nonce);
    put(",\"hash\":");
    bytes(f.hash);
    put(",\"chunks\":[");
    for (std::size_t i = 0; i < f.chunks.size(); ++i) {
      const ChunkRecord& c = f.chunks[i];
      put(i == 0 ? "{\"offset\":" : ",{\"offset\":");
      number(c.offset);
      put(",\"encrypted_len\":");
      number(c.encrypted_len);
      put(",\"original_len\":");
      number(c.original_len);
      put(",\"compressed\":");
      put(c.compressed ? "true" : "false");
      put(",\"nonce\":");
      bytes(c.nonce);
      put(",\"hash\":");
      bytes(c.hash);
      put("}");
    }
    put("]}");
  }

  void put(std::string_view piece) { buf_.append(piece); }
  void number(std::uint64_t v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    buf_.append(digits, end);
  }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& a) {
    buf_ += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0) buf_ += ',';
      number(a[i]);
    }
    buf_ += ']';
  }
  void text(const std::string& t) { buf_ += json(t).dump(); }  // throws on invalid UTF-8
  PackageResult<void> flush() {
    auto r = sink_(buf_);
    buf_.clear();
    return r;
  }

  const ManifestSink& sink_;
  std::string buf_;
};

}  // namespace

PackageResult<void> write_manifest_text(const Manifest& manifest, const ManifestSink& sink) {
  try {
    return ManifestText(sink).write(manifest);
  } catch (const std::exception& e) {
    // Invalid UTF-8 in a text field, or memory exhaustion.
    return std::unexpected(PackageError::json(e.what()));
  }
}

PackageResult<std::vector<std::uint8_t>> serialize_manifest(const Manifest& manifest) {
  std::vector<std::uint8_t> out;
  auto r = write_manifest_text(manifest, [&](std::string_view piece) -> PackageResult<void> {
    out.insert(out.end(), piece.begin(), piece.end());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

PackageResult<Manifest> parse_manifest(std::span<const std::uint8_t> bytes) {
  try {
    StrictSax sax;
    const bool ok = json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, true, false);
    if (!ok) return std::unexpected(PackageError::json(sax.error.empty() ? "invalid JSON" : sax.error));
    Manifest manifest = read_manifest(sax.root);
    if (bytes.size() > manifest_size_allowance(manifest)) {
      return std::unexpected(
          PackageError::json("manifest is larger than its records need: " + std::to_string(bytes.size()) + " bytes"));
    }
    return manifest;
  } catch (const ReadError& e) {
    return std::unexpected(PackageError::json(e.text));
  } catch (const std::exception& e) {
    return std::unexpected(PackageError::json(e.what()));
  }
}

PackageResult<Manifest> parse_manifest(std::string_view text) {
  return parse_manifest(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zeft
