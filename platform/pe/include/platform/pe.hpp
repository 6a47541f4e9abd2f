#pragma once
// Portable reader/writer for the parts of PE images the tool chain touches:
// the certificate (security) directory, the resource tree and the version
// resource. Works on an image held in memory; no Windows API needed.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::pe {

using Bytes = std::vector<std::uint8_t>;

enum class PeErrc {
  MissingMz,                  // shorter than 2 bytes or no "MZ"
  HeaderIncomplete,           // a header field lies past the end of the image
  MissingPe,                  // no "PE\0\0" at e_lfanew
  HeaderOffsetOverflow,       // offset arithmetic overflowed
  UnsupportedOptionalHeader,  // magic is neither PE32 nor PE32+
  SecurityOffsetOverflow,     // the security entry's offset overflowed
  CertificateInvalid,         // exactly one of offset and size is zero
  CertificateOutOfRange,      // the certificate runs past the end of the image
  Malformed,                  // section table or resource tree is broken
  NoRoomForSection,           // no free section header slot for the resource section
};

struct PeError {
  PeErrc code;
  std::string detail;  // English, for logs and error chains
};

// The unsigned 32-bit little-endian value at `offset`, or HeaderOffsetOverflow
// when offset + 4 overflows and HeaderIncomplete when it passes the image end.
std::expected<std::uint32_t, PeError> read_u32(std::span<const std::uint8_t> image, std::uint64_t offset);
std::expected<void, PeError> zero_u32(std::span<std::uint8_t> image, std::uint64_t offset);

// File offset of the security data-directory entry (offset, size) of a PE32
// or PE32+ image, after checking the MZ and PE signatures.
std::expected<std::uint64_t, PeError> security_entry_offset(std::span<const std::uint8_t> image);

// Cuts the certificate table out of the image and zeroes its directory entry;
// the checksum and every other header field stay as they are. Answers whether
// anything was cut (false leaves the image unchanged).
std::expected<bool, PeError> strip_certificate_directory(Bytes& image);

// ---- resources ----

// A resource type or name: an integer id or a UTF-16 name.
using ResourceId = std::variant<std::uint16_t, std::u16string>;

inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtGroupIcon = 14;
inline constexpr std::uint16_t kRtVersion = 16;

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::uint32_t codepage = 0;
  Bytes data;
};

// Every resource of the image in tree order (named before numbered, then
// ascending); an image without a resource directory has none.
std::expected<std::vector<Resource>, PeError> read_resources(std::span<const std::uint8_t> image);

// Adds or replaces resources (same type, name and language), keeping all
// others, and rebuilds the resource section. On failure the image is unchanged.
std::expected<void, PeError> update_resources(Bytes& image, std::span<const Resource> changes);

// One resource update on a file, in the manner of a transaction: begin reads
// and checks the file, add collects, commit writes the new image through a
// sibling file and a rename; discard (or destruction) leaves the file as it was.
class ResourceUpdate {
 public:
  static std::expected<ResourceUpdate, std::string> begin(const std::filesystem::path& file);
  void add(Resource resource);
  // English error text (system error or the PE problem).
  std::expected<void, std::string> commit();
  void discard();

 private:
  std::filesystem::path file_;
  Bytes image_;
  std::vector<Resource> pending_;
};

// ---- version resource ----

struct VersionStringTable {
  std::string key;  // language and code page as eight hex digits, e.g. "040904b0"
  std::vector<std::pair<std::string, std::string>> values;  // UTF-8, in file order
};

struct VersionInfo {
  std::optional<std::array<std::uint16_t, 4>> file_version;  // fixed-info numbers
  std::optional<std::array<std::uint16_t, 4>> product_version;
  std::vector<VersionStringTable> string_tables;
  std::vector<std::uint32_t> translations;  // VarFileInfo\Translation, language in the low word
  // The "FileVersion" string as Windows shows it: from the table named by the
  // first translation, else the usual English tables, else the first table;
  // empty when there is none.
  std::string file_version_text() const;
};

// The version resource of an image, or nullopt when it has none.
std::expected<std::optional<VersionInfo>, PeError> read_version_info(std::span<const std::uint8_t> image);

// The "FileVersion" text of an executable file; empty when the file has no
// version resource. Errors are English texts (unreadable file, not a PE).
std::expected<std::string, std::string> read_file_version(const std::filesystem::path& file);

}  // namespace platform::pe

namespace platform {
// The file-version query is also offered at the platform level, where the
// update guard looks for it.
using pe::read_file_version;
}  // namespace platform
