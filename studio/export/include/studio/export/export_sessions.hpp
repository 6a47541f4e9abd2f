#pragma once
// The process-wide table of open export sessions: id -> project directory,
// behind one mutex, at most six entries. A holder that fails while holding
// the lock leaves it "poisoned": every later use reports that and the
// poisoning is never cleared (the page is told to restart the studio).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace studio::exporting {

inline constexpr const char* kPoisonedMessage = "导出会话状态被上一次异常中断，请重启应用后重试。";
inline constexpr const char* kSessionGoneMessage = "导出会话已失效，请重新发起导出。";
inline constexpr const char* kTooManySessionsMessage = "同时进行的导出任务过多，请先完成或取消其他导出。";

class ExportSessions {
 public:
  static constexpr std::size_t kMaxSessions = 6;

  enum class Insert { inserted, full };

  // Registers id -> project directory (an equal id is overwritten), unless
  // the table is full.
  std::expected<Insert, std::string> insert(const std::string& id, const std::filesystem::path& project_dir);
  // Copies out the project directory of id.
  std::expected<std::filesystem::path, std::string> find(const std::string& id);
  // Drops id if present; a poisoned lock makes this a silent no-op.
  void remove(const std::string& id);

  // Runs f while holding the lock; if f throws, the lock becomes poisoned
  // and the exception goes on. Used where an operation must not leave a
  // half-updated table unnoticed.
  template <class F>
  void run_locked(F&& f) {
    Guard g(*this);
    if (g.poisoned) return;
    std::forward<F>(f)(map_);
  }

 private:
  // Locks; on unwinding through an exception it marks the table poisoned.
  struct Guard {
    explicit Guard(ExportSessions& t)
        : table(t), lock(t.mutex_), exceptions(std::uncaught_exceptions()), poisoned(t.poisoned_) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions) table.poisoned_ = true;
    }
    ExportSessions& table;
    std::lock_guard<std::mutex> lock;
    int exceptions;
    bool poisoned;
  };

  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, std::filesystem::path> map_;
};

}  // namespace studio::exporting
