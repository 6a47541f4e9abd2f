#pragma once
// The bodies of the command table. Each command module provides one
// registration function (for example `register_file_commands(CommandRegistry&)`)
// that binds its bodies by name; the studio program calls them all at start-up.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "studio/dispatcher/args.hpp"

namespace studio {

// A body's success value: JSON, or raw bytes (only `read_open_cache_file`).
using Reply = std::variant<Json, Bytes>;
// Failure: one text; the page's promise rejects with exactly this text.
using CommandResult = std::expected<Reply, std::string>;

// What a body may reach of the application besides its arguments. Every member
// may be called from any thread (task bodies run on the async runtime).
class CommandContext {
 public:
  virtual ~CommandContext() = default;
  // Label of the calling web view ("main", or a child view's label).
  virtual const std::string& caller_label() const = 0;
  // Sends a named event with a JSON payload to every studio page
  // (for example "download-progress").
  virtual void emit_event(std::string_view event, const Json& payload) = 0;
  // Ends the studio with this status once the main loop gets to it.
  virtual void exit_app(int status) = 0;
  // Lets pages read `path` (a folder with everything below it, or one file)
  // through the local-file scheme.
  virtual void allow_asset_path(const std::filesystem::path& path) = 0;
};

using Body = std::function<CommandResult(const Args& args, CommandContext& context)>;

class CommandRegistry {
 public:
  // Binds the body of a table command. Fails for a name that is not in the
  // table or is bound already.
  std::expected<void, std::string> bind(std::string_view name, Body body);
  // The body bound to `name`, or nullptr.
  const Body* find(std::string_view name) const;

 private:
  std::map<std::string, Body, std::less<>> bodies_;
};

}  // namespace studio
