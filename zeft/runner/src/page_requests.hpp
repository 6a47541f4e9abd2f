#pragma once
// The page's requests that the event loop carries out: external links, online
// books and attachments. Each answers success or one message text for an error box.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resource_cache.hpp"
#include "runner_event.hpp"

namespace zeft::runner {

using Outcome = std::expected<void, std::string>;

// `open` hands the parsed, re-serialised address to the system's opener.
Outcome open_external_link(std::string_view url, const std::function<Outcome(const std::string&)>& open);
std::expected<std::string, std::string> open_online_url(std::string_view url);

// The package path of an attachment below "assets/downloads/", or the message.
std::expected<std::string, std::string> attachment_path(std::string_view url);
// The proposed file name for a saved attachment.
std::string attachment_file_name(std::string_view path, std::string_view requested_name);

struct SaveDialogRequest {
  std::string title;
  std::string proposed_name;
  std::optional<std::string> extension;  // one filter named "文件" when present
};

struct AttachmentSystem {
  // The chosen path, or nothing when the user cancelled.
  std::function<std::optional<std::filesystem::path>(const SaveDialogRequest&)> choose_save_path;
};

Outcome save_attachment(SharedCache& cache, const EmbeddedDownloadRequest& request, const AttachmentSystem& system);

// Writes the bytes through a temporary file beside the target and renames it
// over the target, so a failure never leaves a partial file behind.
Outcome write_file_replacing(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes);

}  // namespace zeft::runner
