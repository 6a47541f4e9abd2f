/*
 * Keeps the map from session id to project folder, and each method here builds its Guard before it
 * touches that map. On a poisoned table insert and find answer with an error text, while remove
 * just returns and leaves the entry where it is.
 */
#include "studio/export/export_sessions.hpp"

namespace studio::exporting {

std::expected<ExportSessions::Insert, std::string> ExportSessions::insert(const std::string& id,
                                                                          const std::filesystem::path& project_dir) {
  Guard g(*this);
  if (g.poisoned) return std::unexpected(std::string(kPoisonedMessage));
  // The size is checked before the id is looked at, so with kMaxSessions entries even an id
  // already in the map gets Insert::full.
  if (map_.size() >= kMaxSessions) return Insert::full;
  map_.insert_or_assign(id, project_dir);
  return Insert::inserted;
}

std::expected<std::filesystem::path, std::string> ExportSessions::find(const std::string& id) {
  Guard g(*this);
  if (g.poisoned) return std::unexpected(std::string(kPoisonedMessage));
  const auto it = map_.find(id);
  if (it == map_.end()) return std::unexpected(std::string(kSessionGoneMessage));
  return it->second;
}

void ExportSessions::remove(const std::string& id) {
  Guard g(*this);
  if (g.poisoned) return;
  map_.erase(id);
}

}  // namespace studio::exporting
