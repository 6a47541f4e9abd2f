#pragma once
// Tree walks of the file commands. Links are followed only while their target
// stays inside the walk's boundary folder, every folder is visited once (so a
// link back up the tree cannot loop), and removal never follows a link.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace studio::files {

// True when `p` lies at or below `root` (both canonical), component by component.
bool is_within(const std::filesystem::path& root, const std::filesystem::path& p);

// The canonical form of `p` when it exists and stays within `boundary_canonical`.
std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& p,
                                                    const std::filesystem::path& boundary_canonical);

// Total size in bytes of the files under `folder`. Folders or entries that
// cannot be read contribute nothing; a plain file given as the folder yields 0.
// `folder` counts only when it lies within the outer boundary; the walk then
// stays inside `folder` itself.
std::uint64_t dir_stats(const std::filesystem::path& folder, const std::filesystem::path& outer_boundary);

// Copies the tree `src` (within the outer boundary) into `dst`, following links
// only inside `src`; the first failure is the answer text.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst,
                                                    const std::filesystem::path& outer_boundary);

// Removes `p` with everything under it. A link is removed itself, never followed.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& p);

}  // namespace studio::files
