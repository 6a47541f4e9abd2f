#pragma once
// Where the open-file cache lives: the default root under the application data
// folder, and a root chosen by the user, remembered in open-cache-location.json.
#include <string_view>

#include "studio/files/results.hpp"

namespace studio::files {

JsonResult get_open_cache_default_root();
JsonResult get_open_cache_root();
JsonResult set_open_cache_root(std::string_view path);
// Opens the root folder in the file manager; answers null.
JsonResult reveal_open_cache_root(std::string_view root);

}  // namespace studio::files
