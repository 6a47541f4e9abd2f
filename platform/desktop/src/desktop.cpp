/*
 * Turns paths into file URIs and hands them to the file manager over D-Bus, or starts xdg-open
 * with a link or folder. Revealing an item tries the bus first and falls back to opening a folder
 * whenever that call fails, for whatever reason. No connection or state is kept between calls.
 */
#include "platform/desktop.hpp"

#include "platform/process.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr int show_items_timeout_ms = 5000;

// The session bus address, without ever autolaunching a bus.
std::optional<std::string> session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && a[0] != '\0') return std::string(a);
  // Fallback for an unset or empty variable: a socket named "bus" in the runtime directory. The
  // file type is checked too, so a plain file of that name is not taken for a bus.
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt != nullptr && rt[0] == '/') {
    fs::path bus = fs::path(rt) / "bus";
    struct stat st{};
    if (::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      // D-Bus addresses reserve characters such as ',' and ';', so the path is escaped before it
      // becomes part of one. The string belongs to GLib, hence g_free.
      std::unique_ptr<gchar, decltype(&g_free)> escaped(g_dbus_address_escape_value(bus.c_str()), g_free);
      return std::string("unix:path=") + escaped.get();
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> show_items(const std::string& uri) {
  auto address = session_bus_address();
  if (!address) return std::unexpected(std::string("no session bus"));
  GError* error = nullptr;
  // A private connection: the shared one would pin the first bus address seen.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    std::string msg = error != nullptr ? error->message : "cannot connect to the session bus";
    g_clear_error(&error);
    return std::unexpected(msg);
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  // "^as" reads the null-terminated array as a string list, and the last "s" is the startup id,
  // left empty. The call consumes the floating parameter variant, so only the reply needs an
  // unref.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, show_items_timeout_ms, nullptr, &error);
  std::expected<void, std::string> result;
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else {
    result = std::unexpected(std::string(error != nullptr ? error->message : "ShowItems failed"));
    g_clear_error(&error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return result;
}

}  // namespace

// Bytes are read as unsigned, so those of UTF-8 sequences index the hex table correctly. A space
// is 0x20: 0x20 >> 4 is 2 and 0x20 & 15 is 0, giving "%20".
std::string file_uri(const fs::path& absolute) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::expected<void, std::string> open_uri(const std::string& uri) {
  if (uri.empty()) return std::unexpected(std::string("nothing to open"));
  // xdg-open would read a leading '-' as an option.
  if (uri.front() == '-') return std::unexpected("refusing to open " + uri);
  if (!find_on_path("xdg-open")) return std::unexpected(std::string("xdg-open was not found on PATH"));
  auto pid = spawn_detached({"xdg-open", uri});
  if (!pid) return std::unexpected(pid.error());
  return {};
}

std::expected<void, std::string> reveal_in_file_manager(const fs::path& p) {
  std::error_code ec;
  fs::path target = fs::absolute(p, ec).lexically_normal();
  if (ec || target.empty()) return std::unexpected("cannot resolve " + p.string());
  // A trailing slash leaves an empty file name: "/a/shelf/" becomes "/a/shelf", so the folder
  // itself is the item to show.
  if (target.has_filename() == false && target.has_parent_path()) target = target.parent_path();
  if (show_items(file_uri(target))) return {};
  // No file manager answers on the bus: open the containing folder instead.
  fs::path folder = target.has_parent_path() && target != target.root_path() ? target.parent_path() : target;
  // The folder is absolute and starts with '/', so it passes the check for a leading '-' in
  // open_uri.
  return open_uri(folder.string());
}

}  // namespace platform
