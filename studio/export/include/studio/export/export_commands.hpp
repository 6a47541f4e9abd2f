#pragma once
#include "studio/dispatcher/registry.hpp"

namespace studio {

// Binds the export-session commands to the one process-wide export service.
void register_export_commands(CommandRegistry& registry);

namespace exporting {
class ExportService;
// Binds the export commands to the given service (tests use their own).
void bind_export_commands(CommandRegistry& registry, ExportService& service);
}  // namespace exporting

}  // namespace studio
