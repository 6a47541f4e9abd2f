/*
 * Builds the text of the two hand-over scripts without writing or running them. Both start the
 * installer, poll until the studio is gone, and then delete the installer and finally the script
 * itself.
 */
#include "studio/network/handover_script.hpp"

namespace studio::network {

std::string windows_install_batch(const std::filesystem::path& installer) {
  const std::string path = installer.string();
  return "@echo off\n"
         "timeout /t 2 /nobreak >nul\n"
         "start \"\" \"" +
         path +
         "\"\n"
         ":wait\n"
         " timeout /t 1 /nobreak >nul\n"
         " tasklist | findstr /i \"qv-daverazez.exe\" >nul\n"
         " if errorlevel 1 goto delete\n"
         " goto wait\n"
         ":delete\n"
         " timeout /t 3 /nobreak >nul\n"
         " del /f /q \"" +
         path +
         "\"\n"
         " del /f /q \"%~f0\"\n";
}

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string posix_install_script(const std::filesystem::path& installer, const std::filesystem::path& launcher,
                                 int studio_pid) {
  const std::string inst = shell_quote(installer.string());
  // The trailing & lets the wait loop begin at once; kill -0 sends no signal and merely tests
  // whether the process exists.
  return "#!/bin/sh\n"
         "sleep 2\n" +
         shell_quote(launcher.string()) + " " + inst +
         " </dev/null >/dev/null 2>&1 &\n"
         "while kill -0 " +
         std::to_string(studio_pid) +
         " 2>/dev/null; do\n"
         " sleep 1\n"
         "done\n"
         "sleep 3\n"
         "rm -f " +
         inst +
         "\n"
         "rm -f \"$0\"\n";
}

}  // namespace studio::network
