#pragma once
#include "studio/dispatcher/registry.hpp"
#include "studio/network/network_settings.hpp"

namespace studio {

// Binds the fetch and update commands with the shipped settings.
void register_network_commands(CommandRegistry& registry);

namespace network {
// Binds them with the given settings (tests use their own).
void bind_network_commands(CommandRegistry& registry, const NetworkSettings& settings);
}  // namespace network

}  // namespace studio
