/*
 * Declares the single call that fills the command registry; an error from registering the system
 * commands is passed back.
 */
#pragma once
#include <expected>
#include <string>

#include "studio/dispatcher/registry.hpp"
#include "studio/system/system_commands.hpp"

namespace studio {

std::expected<void, std::string> register_command_modules(CommandRegistry& registry, SystemShell& shell,
                                                          PendingOpenFiles& pending);

}  // namespace studio
