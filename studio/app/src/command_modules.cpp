// The table assembly: every command module binds its bodies here. A module
// that has not been built into this program is simply absent.
#include "command_modules.hpp"

namespace studio {

#if QV_HAVE_STUDIO_FILES
void register_file_commands(CommandRegistry& registry);
#endif
#if QV_HAVE_STUDIO_EXPORT
void register_export_commands(CommandRegistry& registry);
#endif
#if QV_HAVE_STUDIO_NETWORK
void register_network_commands(CommandRegistry& registry);
#endif

std::expected<void, std::string> register_command_modules(CommandRegistry& registry, SystemShell& shell,
                                                          PendingOpenFiles& pending) {
  if (auto ok = register_system_commands(registry, shell, pending); !ok) return ok;
#if QV_HAVE_STUDIO_FILES
  register_file_commands(registry);
#endif
#if QV_HAVE_STUDIO_EXPORT
  register_export_commands(registry);
#endif
#if QV_HAVE_STUDIO_NETWORK
  register_network_commands(registry);
#endif
  return {};
}

}  // namespace studio
