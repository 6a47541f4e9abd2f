#pragma once
// The compiled-in application context: identity, the main window's settings,
// the page table and the default window icon.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"
#include "studio_app.hpp"

namespace studio {

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  platform::shell::WindowSpec main_window;
  const qv::AssetTable* assets = nullptr;
  std::vector<std::uint8_t> icon_rgba;  // 32 x 32
  int icon_size = 0;
};

AppContext generated_app_context(const StudioOptions& options);

// The default window icon: 32 x 32 RGBA pixels (4096 bytes).
std::vector<std::uint8_t> default_icon_rgba();

}  // namespace studio
