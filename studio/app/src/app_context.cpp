/*
 * Gathers the fixed facts of a start: identity strings, the main window's settings, the embedded
 * page table and an icon drawn pixel by pixel.
 */
#include "app_context.hpp"

#include "studio/system/system_commands.hpp"

namespace studio {

std::vector<std::uint8_t> default_icon_rgba() {
  // A light open book on the studio's dark tile.
  constexpr int n = 32;
  std::vector<std::uint8_t> px(n * n * 4, 0);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = &px[(y * n + x) * 4];
      const int dx = std::min(x, n - 1 - x), dy = std::min(y, n - 1 - y);
      const bool corner = dx + dy < 3;
      if (corner) continue;  // transparent rounded corners
      p[0] = 11, p[1] = 14, p[2] = 19, p[3] = 255;
      const bool page = y >= 8 && y <= 24 && x >= 5 && x <= 26 && x != 15 && x != 16;
      // sag is 0 for the five columns of a page nearest the spine and 1 for the outer five: x = 14
      // gives 1 / 6 = 0 and a top row of 11, x = 5 gives 10 / 6 = 1 and row 10.
      const int sag = (x < 16 ? 15 - x : x - 16) / 6;
      if (page && y >= 8 + (3 - sag)) {
        p[0] = 0xE8, p[1] = 0xC9, p[2] = 0x7A;
      }
    }
  }
  return px;
}

AppContext generated_app_context(const StudioOptions& options) {
  AppContext ctx;
  ctx.identifier = std::string(kAppIdentifier);
  ctx.product_name = std::string(kProductName);
  ctx.version = std::string(kAppVersion);
  // Stays null when no accessor was given; build_context_on_thread turns that into a failed start.
  ctx.assets = options.assets ? &options.assets() : nullptr;
  auto& w = ctx.main_window;
  w.label = "main";
  w.title = ctx.product_name;
  w.url = "qv://localhost/" + options.start_page;
  w.width = 1440;
  w.height = 960;
  w.min_width = 1120;
  w.min_height = 760;
  w.decorated = false;  // the page draws its own title bar
  w.center = true;
  w.background = platform::shell::Rgb{0x0B, 0x0E, 0x13};
  ctx.icon_rgba = default_icon_rgba();
  ctx.icon_size = 32;
  return ctx;
}

}  // namespace studio
