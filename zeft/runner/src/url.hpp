#pragma once
// A small parser and serialiser for absolute URLs, following the web's URL rules
// for the parts the reader stub needs: scheme, authority, path, query, fragment.
// Hosts outside ASCII are refused rather than converted.
#include <optional>
#include <string>
#include <string_view>

namespace zeft::runner {

struct Url {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // absent for opaque URLs such as mailto:
  std::string userinfo;             // "user" or "user:pass", empty when absent
  std::optional<std::string> port;  // absent when empty or the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string serialize() const;
};

std::optional<Url> parse_url(std::string_view input);

// The book's own origin: zeft://localhost (host case kept) or http(s)://zeft.localhost.
bool is_app_url(std::string_view url);
// An app URL whose path, trailing '/' removed, is "/index.html".
bool is_entry_page(std::string_view url);
bool is_http_url(std::string_view url);

}  // namespace zeft::runner
