/*
 * Connects command names to the export service. Each handler reads its arguments by name, makes
 * one call and passes the result through to_reply, so the checks and message texts stay in the
 * service. Two commands need no session and call free functions instead.
 */
#include "studio/export/export_commands.hpp"

#include "studio/export/export_service.hpp"

namespace studio {
namespace exporting {
namespace {

// The error text goes on unchanged; a JSON null from the service is still a success.
studio::CommandResult to_reply(JsonResult&& r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Reply{std::move(*r)};
}

}  // namespace

// The handlers keep a plain pointer, so the service must outlive every use of the registry's
// handlers.
void bind_export_commands(CommandRegistry& registry, ExportService& service) {
  ExportService* s = &service;
  (void)registry.bind("zeft_toolchain_status",
                      [s](const Args&, CommandContext&) { return to_reply(s->toolchain_status()); });
  (void)registry.bind("zeft_export_start",
                      [s](const Args& a, CommandContext&) { return to_reply(s->start(a.text("title"))); });
  (void)registry.bind("zeft_export_write", [s](const Args& a, CommandContext&) {
    return to_reply(s->write(a.text("session"), a.text("path"), a.text("dataBase64")));
  });
  (void)registry.bind("zeft_export_write_batch", [s](const Args& a, CommandContext&) {
    // The two lists are matched by index; the service refuses them when their lengths differ.
    return to_reply(s->write_batch(a.text("session"), a.text_list("paths"), a.text_list("dataBase64")));
  });
  (void)registry.bind("zeft_export_write_frames",
                      [s](const Args& a, CommandContext&) { return to_reply(s->write_frames(a.body("body"))); });
  (void)registry.bind("zeft_export_cancel",
                      [s](const Args& a, CommandContext&) { return to_reply(s->cancel(a.text("session"))); });
  (void)registry.bind("zeft_export_commit_directory", [s](const Args& a, CommandContext&) {
    return to_reply(s->commit_directory(a.text("session"), a.text("targetDir"), a.text("folderName")));
  });
  (void)registry.bind("zeft_export_finish", [s](const Args& a, CommandContext&) {
    return to_reply(s->finish(a.text("session"), a.text("outputPath")));
  });
  (void)registry.bind("zeft_default_output_path", [](const Args& a, CommandContext&) {
    return to_reply(zeft_default_output_path(a.text("title")));
  });
  (void)registry.bind("zeft_reveal_in_folder",
                      [](const Args& a, CommandContext&) { return to_reply(zeft_reveal_in_folder(a.text("path"))); });
}

}  // namespace exporting

void register_export_commands(CommandRegistry& registry) {
  // One table of sessions for the whole studio, alive until the process ends.
  static exporting::ExportService service([] {
    // Runs once, on the first call, so the toolchain search is fixed from then on. The staging
    // root stays unset, which selects the folder under the private temp root.
    exporting::ExportConfig config;
    config.toolchain = exporting::current_toolchain_search();
    return config;
  }());
  // A second registry would get handlers for this same service and so share its sessions.
  exporting::bind_export_commands(registry, service);
}

}  // namespace studio
