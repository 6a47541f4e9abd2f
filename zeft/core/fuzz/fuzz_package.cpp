// Opening and reading a mutated book program. The input bytes are written to
// a file (the library reads packages from paths) and every resource is read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zeft/reader.hpp"

namespace {

const std::filesystem::path& scratch_path() {
  static const std::filesystem::path path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zeft-fuzz-package-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { std::filesystem::remove(scratch_path()); });
    return std::filesystem::path(tmpl);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = scratch_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  auto footer = zeft::find_footer(path);
  auto package = zeft::open_package(path);
  if (package.has_value() && !footer.has_value()) std::abort();
  if (!package) return 0;
  for (const zeft::FileRecord& record : package->files) {
    auto resource = zeft::read_resource(*package, record.path);
    if (resource && resource->bytes.size() != record.original_len) std::abort();
  }
  (void)zeft::verify_all_resources(*package);
  return 0;
}
