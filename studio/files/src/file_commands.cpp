/*
 * Connects command names to the file functions and turns their results into dispatcher replies.
 * Each handler reads its arguments by key, calls one function and passes on its value or failure
 * text. JSON answers go through `reply`; cache file contents take a separate path as raw bytes.
 * Handlers keep no state of their own, and the command names and argument keys are what callers
 * depend on.
 */
#include "studio/files/file_commands.hpp"

#include "studio/dispatcher/registry.hpp"
#include "studio/files/export_files.hpp"
#include "studio/files/open_cache_entries.hpp"
#include "studio/files/open_cache_location.hpp"

#include <utility>

namespace studio {
namespace {

CommandResult reply(files::JsonResult r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Reply(std::move(*r));
}

// The answered folder becomes readable by the pages through the local-file scheme.
CommandResult reply_allowing(files::JsonResult r, CommandContext& context) {
  // Access is granted before `r` is moved away below. A failure or an answer that is not a string
  // grants nothing.
  if (r && r->is_string()) context.allow_asset_path(std::filesystem::path(r->get<std::string>()));
  return reply(std::move(r));
}

}  // namespace

// Results of bind are discarded, so a failed binding is not reported here.
void register_file_commands(CommandRegistry& registry) {
  (void)registry.bind("get_open_cache_default_root",
                      [](const Args&, CommandContext&) { return reply(files::get_open_cache_default_root()); });
  (void)registry.bind("get_open_cache_root", [](const Args&, CommandContext& context) {
    // Asking for the current root also makes it readable, whereas asking for the default root only
    // answers its path.
    return reply_allowing(files::get_open_cache_root(), context);
  });
  (void)registry.bind("set_open_cache_root", [](const Args& args, CommandContext& context) {
    return reply_allowing(files::set_open_cache_root(args.text("path")), context);
  });
  (void)registry.bind("reveal_open_cache_root", [](const Args& args, CommandContext&) {
    return reply(files::reveal_open_cache_root(args.text("root")));
  });
  (void)registry.bind("migrate_open_cache", [](const Args& args, CommandContext&) {
    // Moves the entries and answers their size in bytes; it does not record `to` as the root.
    return reply(files::migrate_open_cache(args.text("from"), args.text("to")));
  });
  (void)registry.bind("open_cache_same_folder", [](const Args& args, CommandContext&) {
    return reply(files::open_cache_same_folder(args.text("from"), args.text("to")));
  });
  (void)registry.bind("open_cache_stats", [](const Args& args, CommandContext&) {
    return reply(files::open_cache_stats(args.text("root")));
  });
  (void)registry.bind("clear_open_cache", [](const Args& args, CommandContext&) {
    // Answers the bytes freed, counting only entry folders; other content of the root stays.
    return reply(files::clear_open_cache(args.text("root")));
  });
  (void)registry.bind("write_open_cache_chunk", [](const Args& args, CommandContext&) {
    // With append false the data replaces the file; with append true it goes at the end. A file
    // sent in slices therefore needs false for the first, true for the rest, and calls in order.
    return reply(files::write_open_cache_chunk(args.text("root"), args.text("rel"), args.text("dataBase64"),
                                               args.boolean("append")));
  });
  (void)registry.bind("read_open_cache_file", [](const Args& args, CommandContext&) -> CommandResult {
    auto bytes = files::read_open_cache_file(args.text("root"), args.text("rel"));
    // This result holds bytes rather than JSON, so `reply` cannot take it and the failure is
    // passed on here.
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return Reply(Bytes{std::move(*bytes)});
  });
  (void)registry.bind("delete_open_cache_entry_dir", [](const Args& args, CommandContext&) {
    // A name without an entry prefix answers null and removes nothing.
    return reply(files::delete_open_cache_entry_dir(args.text("root"), args.text("name")));
  });
  (void)registry.bind("get_html_resource_root", [](const Args&, CommandContext&) {
    // Not allowed as a whole: its book folders are served each under an origin of its own.
    return reply(files::get_html_resource_root());
  });
  (void)registry.bind("list_directory_files", [](const Args& args, CommandContext&) {
    return reply(files::list_directory_files(args.text("root")));
  });
  (void)registry.bind("remove_html_resource_dir", [](const Args& args, CommandContext&) {
    return reply(files::remove_html_resource_dir(args.text("bookId")));
  });
  (void)registry.bind("save_exported_file", [](const Args& args, CommandContext&) {
    // The whole file arrives in one call; unlike the cache command there is no appending.
    return reply(files::save_exported_file(args.text("path"), args.text("dataBase64")));
  });
}

}  // namespace studio
