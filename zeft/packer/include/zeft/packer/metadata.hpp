#pragma once
// Discovery of a book's title, author and icon in an exported book directory.
// Nothing here fails: unreadable or malformed sources are passed over.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {
class Document;
class Element;
}  // namespace platform::html

namespace zeft::packer {

struct DiscoveredMetadata {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> icon_path;  // relative, "/"-joined, an existing regular file
};

inline constexpr std::string_view kDefaultBookTitle = "ZEFT 电子书";

bool is_valid_utf8(std::string_view text);

// Trims Unicode white space at both ends, then turns each CR and each LF into
// one space; absent or empty results are absent.
std::optional<std::string> normalize_metadata_text(std::optional<std::string_view> text);

DiscoveredMetadata discover_book_metadata(const std::filesystem::path& input_dir);

// Fills the record from the JSON object assigned in assets/book-config.js.
void read_book_config_script(const std::filesystem::path& input_dir, DiscoveredMetadata& metadata);
// The same reading on script text already loaded (exposed for fuzzing).
void read_book_config_text(const std::filesystem::path& input_dir, std::string_view script,
                           DiscoveredMetadata& metadata);

// Fills what is still absent from one page (relative path, "/"-separated).
void read_html_metadata(const std::filesystem::path& input_dir, std::string_view page, DiscoveredMetadata& metadata);
void read_html_text(const std::filesystem::path& input_dir, std::string_view base_dir, std::string_view html,
                    DiscoveredMetadata& metadata);

std::vector<std::string> collect_icon_hrefs(const platform::html::Document& document);
std::optional<std::string> icon_href_of_link(const platform::html::Element& link);

std::optional<std::string> resolve_icon_url(const std::filesystem::path& input_dir, std::string_view base_dir,
                                            std::string_view href);
std::optional<std::string> find_fallback_icon(const std::filesystem::path& input_dir, std::string_view relative);
std::vector<std::string> base_directory_segments(std::string_view base_dir);

// Title: --title, else the discovered title, else the input folder's name,
// else "ZEFT 电子书". Author: --author, else the discovered one, else empty.
std::string resolve_book_title(std::optional<std::string_view> option, const std::optional<std::string>& discovered,
                               const std::filesystem::path& input_dir);
std::string resolve_book_author(std::optional<std::string_view> option, const std::optional<std::string>& discovered);

}  // namespace zeft::packer
