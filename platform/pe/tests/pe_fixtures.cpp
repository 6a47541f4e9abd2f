/*
 * Builds small PE executables with the mingw-w64 tools, signs copies of them under a test CA and
 * hands their paths to the tests. get() calls build() once per process, which takes a finished
 * cache directory or builds in a private staging directory and renames it into place. External
 * tools go through run(), which turns a non-zero exit into a test failure but lets the caller go
 * on.
 */
#include "pe_fixtures.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace pe_fixtures {
namespace fs = std::filesystem;

// Output goes to a file and not a pipe, so the child cannot block on a full pipe and waitpid may
// come before the reading. Returns -1 when the spawn fails or the child does not exit normally.
int run(const std::vector<std::string>& argv, std::string* output) {
  const fs::path log = fs::path(::testing::TempDir()) / ("pe-fixture-run-" + std::to_string(::getpid()) + ".log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the order they were added, so descriptor 1 already points at the log when it is
  // duplicated to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call; the cast is there because
  // the C interface takes non-const pointers.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (output) *output = text;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    ADD_FAILURE() << "fixture command failed: " << line << "\n" << text;
  }
  fs::remove(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty vector.
std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

constexpr const char* kResourceScript = R"(1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 1,2,3,4
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileVersion", "1.2.3.4"
      VALUE "ProductName", "Fixture"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
FIXTUREDATA RCDATA { "keep me" }
)";

// Only composes paths, so it serves the staging directory and the cache alike.
Fixtures paths_in(const fs::path& dir) {
  Fixtures f;
  f.pe32 = dir / "fixture32.exe";
  f.pe32plus = dir / "fixture64.exe";
  f.plain64 = dir / "plain64.exe";
  f.pe32_signed = dir / "fixture32-signed.exe";
  f.pe32plus_signed = dir / "fixture64-signed.exe";
  f.ca_cert = dir / "ca.pem";
  return f;
}

// Order matters: object files come before linking, the CA before the signer certificate, and both
// before signing.
void build_into(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto p = [&](const char* name) { return (dir / name).string(); };
  std::ofstream(dir / "main.cpp") << "int main() { return 0; }\n";
  std::ofstream(dir / "fixture.rc") << kResourceScript;

  const Fixtures f = paths_in(dir);
  run({"i686-w64-mingw32-windres", p("fixture.rc"), "-O", "coff", "-o", p("res32.o")});
  run({"i686-w64-mingw32-g++", "-O1", "-s", p("main.cpp"), p("res32.o"), "-o", f.pe32.string()});
  run({"x86_64-w64-mingw32-windres", p("fixture.rc"), "-O", "coff", "-o", p("res64.o")});
  run({"x86_64-w64-mingw32-g++", "-O1", "-s", p("main.cpp"), p("res64.o"), "-o", f.pe32plus.string()});
  run({"x86_64-w64-mingw32-g++", "-O1", "-s", p("main.cpp"), "-o", f.plain64.string()});

  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", f.ca_cert.string(),
       "-days", "30", "-subj", "/CN=QV Test CA"});
  run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("signer.key"), "-out", p("signer.csr"), "-subj",
       "/CN=QV Test Signer"});
  std::ofstream(dir / "signer.ext") << "extendedKeyUsage=codeSigning\n";
  run({"openssl", "x509", "-req", "-in", p("signer.csr"), "-CA", f.ca_cert.string(), "-CAkey", p("ca.key"),
       "-CAcreateserial", "-out", p("signer.pem"), "-days", "30", "-extfile", p("signer.ext")});
  for (const auto& [in, out] : {std::pair{f.pe32, f.pe32_signed}, std::pair{f.pe32plus, f.pe32plus_signed}}) {
    run({"osslsigncode", "sign", "-certs", p("signer.pem"), "-key", p("signer.key"), "-n", "Fixture", "-in",
         in.string(), "-out", out.string()});
  }
  // Written last, because build() takes this file as the sign that the directory went through all
  // the steps.
  std::ofstream(dir / "complete") << "ok\n";
}

// The fixtures are built once per build tree (every test process of the run
// shares them); a process that loses the race to publish them uses the winner's.
Fixtures build() {
  const fs::path cache = PE_FIXTURE_CACHE_DIR;
  if (fs::exists(cache / "complete")) return paths_in(cache);
  // Staging lies beside the cache so that a rename can publish it in one step, and the process id
  // keeps parallel builds apart.
  const fs::path staging = cache.string() + ".tmp-" + std::to_string(::getpid());
  build_into(staging);
  std::error_code ec;
  // Renaming onto a directory that already has files fails, so a process that comes second drops
  // its own copy. Paths are then made from cache, since the staging ones no longer exist.
  fs::rename(staging, cache, ec);
  if (ec) fs::remove_all(staging, ec);
  return paths_in(cache);
}

}  // namespace

const Fixtures& get() {
  // A local static is initialised once even with several threads, and the returned reference stays
  // valid until the process exits.
  static const Fixtures fixtures = build();
  return fixtures;
}

}  // namespace pe_fixtures
