#pragma once
// Binds the file commands (open-file cache, HTML resources, listings and
// exported files) to the studio's command dispatcher.
namespace studio {

class CommandRegistry;

void register_file_commands(CommandRegistry& registry);

}  // namespace studio
