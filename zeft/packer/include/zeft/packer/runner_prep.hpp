#pragma once
// The prepared runner: a temporary copy of the reader stub without its
// certificate directory and, when the book has an icon, with icon resources.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "zeft/packer/error_report.hpp"

namespace zeft::packer {

inline constexpr std::array<std::uint32_t, 7> ICON_FRAME_SIZES = {16, 20, 24, 32, 40, 48, 256};
inline constexpr std::uint16_t FIRST_ICON_ID = 101;
inline constexpr std::uint16_t ICON_GROUP_ID = 1;

struct IconFrame {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bit_count = 32;
};

// "zeft-runner-prepared-<pid>-<nanoseconds since 1970>.exe" in `temp_dir`.
std::filesystem::path prepared_runner_path(const std::filesystem::path& temp_dir);

// Copies the runner to a fresh prepared path in `temp_dir` and cuts its
// certificate directory (rewriting the copy only when one was cut). On
// failure the copy is removed again.
std::expected<std::filesystem::path, PackerError> prepare_runner_copy(const std::filesystem::path& runner,
                                                                      const std::filesystem::path& temp_dir);

// Removes the certificate table of a PE image; an ELF stub has none and stays
// as it is. Answers whether anything was cut.
std::expected<bool, PackerError> strip_authenticode_directory(std::vector<std::uint8_t>& image);

// Decodes the icon, renders the seven frames and, for a PE runner, writes them
// as RT_ICON 101.. and RT_GROUP_ICON 1 (language neutral) in one transaction.
// An ELF runner takes no resources, but the icon is still decoded and rendered.
std::expected<void, PackerError> write_icon_resources(const std::filesystem::path& prepared_runner,
                                                      const std::filesystem::path& icon);

// The frames of the icon file at every size of ICON_FRAME_SIZES.
std::expected<std::vector<IconFrame>, PackerError> render_icon_frames(const std::filesystem::path& icon);

// The RT_GROUP_ICON data for the frames (ids FIRST_ICON_ID + i).
std::expected<std::vector<std::uint8_t>, PackerError> build_icon_group(std::span<const IconFrame> frames);

}  // namespace zeft::packer
