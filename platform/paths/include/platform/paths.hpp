#pragma once
// Where things live on this machine: the XDG known folders and a private
// per-user temp root that nobody else can write to or redirect.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The user's home folder: $HOME if absolute, else the password database.
std::filesystem::path home_dir();
// $XDG_DATA_HOME else ~/.local/share
std::filesystem::path data_home();
// $XDG_CONFIG_HOME else ~/.config
std::filesystem::path config_home();
// $XDG_CACHE_HOME else ~/.cache
std::filesystem::path cache_home();
// XDG download folder (user-dirs.dirs) else ~/Downloads
std::filesystem::path download_dir();
// /proc/self/exe resolved
std::filesystem::path executable_path();
// The file name suffix of programs on this system: none for ELF programs here
// (".exe" where programs are PE files).
std::string_view executable_suffix();

// $XDG_RUNTIME_DIR/qv-tmp else $TMPDIR (or /tmp)/qv-tmp-<uid>; created 0700,
// checked to be a real directory owned by us. Errors are English details.
std::expected<std::filesystem::path, std::string> private_temp_root();

// A fresh directory "<prefix><unique>" (0700) inside the private temp root.
std::expected<std::filesystem::path, std::string> make_temp_dir(std::string_view prefix);

// A fresh file "<prefix><unique><suffix>" inside the private temp root,
// created O_EXCL|O_NOFOLLOW with mode 0600. The caller owns and closes fd.
struct TempFile {
  std::filesystem::path path;
  int fd;
};
std::expected<TempFile, std::string> make_temp_file(std::string_view prefix, std::string_view suffix = "");

// A random token of lowercase letters and digits, for names that must be
// unique per call (temporary siblings and the like).
std::string unique_token(std::size_t length = 16);

}  // namespace platform
