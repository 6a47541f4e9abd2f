#pragma once
// The hand-over of a checked installer: a small script, started detached,
// that runs the installer once the studio has ended and then removes the
// installer and itself.
#include <filesystem>
#include <string>

namespace studio::network {

// The designed Windows batch text (twelve lines, line feeds only).
std::string windows_install_batch(const std::filesystem::path& installer);

// This platform's equivalent as a POSIX shell script: waits 2 s, starts the
// installer through `launcher` without waiting, waits until process
// `studio_pid` has ended, then 3 s, and deletes the installer and itself.
std::string posix_install_script(const std::filesystem::path& installer, const std::filesystem::path& launcher,
                                 int studio_pid);

// Single-quotes a word for the POSIX shell.
std::string shell_quote(const std::string& word);

}  // namespace studio::network
