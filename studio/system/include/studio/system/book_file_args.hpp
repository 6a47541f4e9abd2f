#pragma once
// The share-file argument filter and the pending-open-files list.
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// Removes leading and trailing Unicode white space (the White_Space property)
// from UTF-8 text; nothing for text that is not valid UTF-8.
std::optional<std::string_view> trim_unicode(std::string_view text);

// The path a single argument names when it passes the share-file filter.
std::optional<std::string> book_file_path(std::string_view argument);

// The next path at or after `index` that passes the filter (index 0, the
// program path, is never taken); advances `index` past it.
std::optional<std::string> next_book_file_argument(std::span<const std::string> args, std::size_t& index);

// Every path of an argument list (program path first) that passes the filter.
std::vector<std::string> book_file_arguments(std::span<const std::string> args);

// Process-wide ordered list of share-file paths behind one mutex. Nothing that
// can fail runs while the lock is held.
class PendingOpenFiles {
 public:
  void append(const std::vector<std::string>& paths);
  std::vector<std::string> take_all();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace studio
