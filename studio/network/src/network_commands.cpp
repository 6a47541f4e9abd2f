#include "studio/network/network_commands.hpp"

#include <exception>

#include <platform/process.hpp>

#include "studio/network/remote_fetch.hpp"
#include "studio/network/update_download.hpp"

namespace studio {
namespace network {
namespace {

// A body that fails unexpectedly still answers the page with one text.
template <class F>
studio::CommandResult guarded(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("桌面网络任务执行失败：") + e.what());
  }
}

studio::CommandResult fetch(FetchKind kind, const NetworkSettings& settings, const Args& args) {
  return guarded([&]() -> studio::CommandResult {
    const std::string* form = kind == FetchKind::form ? &args.text("formBody") : nullptr;
    auto result = remote_fetch_worker(fetch_member(kind), settings, args.text("url"), form);
    if (!result) return std::unexpected(std::move(result.error()));
    return Reply{std::move(*result)};
  });
}

}  // namespace

void bind_network_commands(CommandRegistry& registry, const NetworkSettings& settings) {
  const auto bind_fetch = [&](const char* name, FetchKind kind) {
    (void)registry.bind(name,
                        [settings, kind](const Args& args, CommandContext&) { return fetch(kind, settings, args); });
  };
  bind_fetch("fetch_remote_text", FetchKind::text);
  bind_fetch("fetch_remote_form", FetchKind::form);
  bind_fetch("fetch_remote_binary", FetchKind::binary);
  bind_fetch("fetch_vyleaf_cover", FetchKind::cover);

  (void)registry.bind("download_and_install_update", [settings](const Args& args, CommandContext& context) {
    return guarded([&]() -> studio::CommandResult {
      UpdateHooks hooks;
      // Events that cannot be delivered are dropped; the download goes on.
      hooks.progress = [&context](int percent, const std::string& status) {
        try {
          context.emit_event("download-progress", Json{{"progress", percent}, {"status", status}});
        } catch (...) {
        }
      };
      hooks.exit_app = [&context](int status) { context.exit_app(status); };
      auto done = download_and_install_update(args.text("url"), args.text("version"), args.optional_text("sha256"),
                                              settings, hooks);
      if (!done) return std::unexpected(std::move(done.error()));
      // The studio is ending; this answer is normally never seen.
      return Reply{Json(nullptr)};
    });
  });
}

}  // namespace network

// The shipped settings. The real-studio tests serve updates from a local HTTPS
// server: QV_TEST_UPDATE_HOST names its host (with port) and QV_TEST_UPDATE_CA
// the test CA that signed its certificate.
void register_network_commands(CommandRegistry& registry) {
  network::NetworkSettings settings;
  if (auto host = platform::environment_value("QV_TEST_UPDATE_HOST")) settings.allowed_update_host = {*host};
  if (auto ca = platform::environment_value("QV_TEST_UPDATE_CA")) settings.update_ca_bundle = *ca;
  network::bind_network_commands(registry, settings);
}

}  // namespace studio
