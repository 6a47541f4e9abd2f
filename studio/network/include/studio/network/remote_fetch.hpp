#pragma once
// Remote fetches on behalf of the pages, done by the system `curl` program:
// it writes the body into a temporary file and reports status, final address
// and content type on its standard output.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/network/network_settings.hpp"

namespace studio::network {

enum class FetchKind { text, form, binary, cover };

// One member of the fetch family: the values that set it apart.
struct FetchMember {
  FetchKind kind;
  int max_time_s;
  std::uint64_t limit;
  const char* user_agent;
  const char* temp_prefix;
  const char* bad_address;   // address not http(s)
  const char* start_failed;  // tool cannot be started (+ detail)
  const char* tool_failed;   // R: + "：" detail or "。"
  const char* read_failed;   // F: + "：" detail
  const char* too_large;     // B
  bool binary() const { return kind == FetchKind::binary || kind == FetchKind::cover; }
};

const FetchMember& fetch_member(FetchKind kind);

// The member's request headers, in order.
std::vector<std::string> fetch_headers(const FetchMember& member, const NetworkSettings& settings);

// The complete argument list after the program name.
std::vector<std::string> build_curl_arguments(const FetchMember& member, const NetworkSettings& settings,
                                              std::string_view url, const std::string* form_body,
                                              const std::filesystem::path& temp_file);

struct WriteOut {
  std::uint16_t status = 0;
  std::string final_url;
  std::string content_type;
};
// Reads curl's three write-out lines; missing lines fall back as documented.
WriteOut parse_write_out(std::string_view stdout_bytes, std::string_view request_url);

// Fetches one resource; answers the result record or one message.
std::expected<nlohmann::ordered_json, std::string> remote_fetch_worker(const FetchMember& member,
                                                                       const NetworkSettings& settings,
                                                                       std::string_view url,
                                                                       const std::string* form_body);

}  // namespace studio::network
