#include "zeft/manifest.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace zeft {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ---------------------------------------------------------------- writing

template <std::size_t N>
ordered_json byte_array(const std::array<std::uint8_t, N>& bytes) {
  ordered_json a = ordered_json::array();
  for (std::uint8_t b : bytes) a.push_back(b);
  return a;
}

ordered_json chunk_json(const ChunkRecord& c) {
  ordered_json o = ordered_json::object();
  o["offset"] = c.offset;
  o["encrypted_len"] = c.encrypted_len;
  o["original_len"] = c.original_len;
  o["compressed"] = c.compressed;
  o["nonce"] = byte_array(c.nonce);
  o["hash"] = byte_array(c.hash);
  return o;
}

ordered_json file_json(const FileRecord& f) {
  ordered_json o = ordered_json::object();
  o["id"] = f.id;
  o["path"] = f.path;
  o["mime"] = f.mime;
  o["offset"] = f.offset;
  o["encrypted_len"] = f.encrypted_len;
  o["original_len"] = f.original_len;
  o["compressed"] = f.compressed;
  o["nonce"] = byte_array(f.nonce);
  o["hash"] = byte_array(f.hash);
  ordered_json chunks = ordered_json::array();
  for (const ChunkRecord& c : f.chunks) chunks.push_back(chunk_json(c));
  o["chunks"] = std::move(chunks);
  return o;
}

ordered_json metadata_json(const BookMetadata& m) {
  ordered_json o = ordered_json::object();
  o["title"] = m.title;
  o["author"] = m.author;
  o["width"] = m.width;
  o["height"] = m.height;
  o["icon_path"] = m.icon_path ? ordered_json(*m.icon_path) : ordered_json(nullptr);
  return o;
}

// ---------------------------------------------------------------- reading

// Far deeper than any manifest; bounds the tree built from hostile input.
constexpr std::size_t kMaxDepth = 64;

// Builds a tree while enforcing what the generic reader allows: no repeated
// keys, and numbers only as non-negative whole values within 64 bits.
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
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    json& obj = *stack_.back();
    if (obj.contains(k)) return fail("duplicate key `" + k + "`");
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

 private:
  std::vector<json*> stack_;
  std::string pending_key_;

  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }
  json* put_slot(json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_object()) return &(parent[pending_key_] = std::move(v));
    parent.push_back(std::move(v));
    return &parent.back();
  }
  bool put(json&& v) {
    put_slot(std::move(v));
    return true;
  }
  bool open(json&& container) {
    if (stack_.size() >= kMaxDepth) return fail("nesting is too deep");
    stack_.push_back(put_slot(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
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
  if (!v.is_string()) throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected a string"};
  return v.get<std::string>();
}

bool read_bool(const json& v, const char* name) {
  if (!v.is_boolean()) throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected a boolean"};
  return v.get<bool>();
}

const json& read_object(const json& v, const char* name) {
  if (!v.is_object()) throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected an object"};
  return v;
}

const json& read_array(const json& v, const char* name) {
  if (!v.is_array()) throw ReadError{std::string("invalid type for `") + name + "`: " + type_name(v) + ", expected an array"};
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
  m.format_version = static_cast<std::uint16_t>(read_uint(field(o, "format_version", "Manifest"), "format_version", kU16));
  m.package_id = read_bytes<16>(field(o, "package_id", "Manifest"), "package_id");
  m.metadata = read_metadata(field(o, "metadata", "Manifest"));
  m.entry_path = read_text(field(o, "entry_path", "Manifest"), "entry_path");
  for (const json& f : read_array(field(o, "files", "Manifest"), "files")) m.files.push_back(read_file(f));
  return m;
}

}  // namespace

PackageResult<std::vector<std::uint8_t>> serialize_manifest(const Manifest& manifest) {
  try {
    ordered_json o = ordered_json::object();
    o["format_version"] = manifest.format_version;
    o["package_id"] = byte_array(manifest.package_id);
    o["metadata"] = metadata_json(manifest.metadata);
    o["entry_path"] = manifest.entry_path;
    ordered_json files = ordered_json::array();
    for (const FileRecord& f : manifest.files) files.push_back(file_json(f));
    o["files"] = std::move(files);
    const std::string text = o.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  } catch (const std::exception& e) {
    // Invalid UTF-8 in a text field, or memory exhaustion.
    return std::unexpected(PackageError::json(e.what()));
  }
}

PackageResult<Manifest> parse_manifest(std::span<const std::uint8_t> bytes) {
  try {
    StrictSax sax;
    const bool ok = json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::json, true, false);
    if (!ok) return std::unexpected(PackageError::json(sax.error.empty() ? "invalid JSON" : sax.error));
    return read_manifest(sax.root);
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
