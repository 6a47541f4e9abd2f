/*
 * Maps command names to bodies, accepting one non-empty body for a name in the command table.
 */
#include "studio/dispatcher/registry.hpp"

namespace studio {

std::expected<void, std::string> CommandRegistry::bind(std::string_view name, Body body) {
  if (find_command_spec(name) == nullptr)
    return std::unexpected("command " + std::string(name) + " is not in the command table");
  if (!body) return std::unexpected("command " + std::string(name) + " bound to an empty body");
  // An existing entry is left untouched, so a refused second bind keeps the first body in service.
  auto [it, inserted] = bodies_.try_emplace(std::string(name), std::move(body));
  if (!inserted) return std::unexpected("command " + std::string(name) + " is bound twice");
  return {};
}

const Body* CommandRegistry::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

}  // namespace studio
