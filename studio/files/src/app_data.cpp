#include "studio/files/app_data.hpp"

#include "platform/paths.hpp"

namespace fs = std::filesystem;

namespace studio::files {

std::expected<fs::path, std::string> app_data_dir() {
  fs::path base = platform::data_home();
  // Without a usable home the data folder would land in "/" or a relative place.
  if (!base.is_absolute() || base == base.root_path())
    return std::unexpected(std::string("the user's data folder is unknown (HOME is not set)"));
  return base / kAppIdentifier;
}

fs::path cache_location_file() {
  auto dir = app_data_dir();
  return (dir ? *dir : fs::path(".")) / "open-cache-location.json";
}

}  // namespace studio::files
