#pragma once
// The user events of the reader stub's event loop, in their designed order.
#include <functional>
#include <string>
#include <variant>

namespace zeft::runner {

struct EmbeddedDownloadRequest {
  std::string url;
  std::string fileName;
  bool operator==(const EmbeddedDownloadRequest&) const = default;
};

namespace event {
struct BookReady {
  bool operator==(const BookReady&) const = default;
};
struct LoadTimeout {
  bool operator==(const LoadTimeout&) const = default;
};
struct TitleChanged {
  std::string title;
  bool operator==(const TitleChanged&) const = default;
};
struct PageFullscreen {
  bool on = false;
  bool operator==(const PageFullscreen&) const = default;
};
struct SetFullscreen {
  bool on = false;
  bool operator==(const SetFullscreen&) const = default;
};
struct OpenExternal {
  std::string url;
  bool operator==(const OpenExternal&) const = default;
};
struct OpenOnline {
  std::string url;
  bool operator==(const OpenOnline&) const = default;
};
struct Download {
  EmbeddedDownloadRequest request;
  bool operator==(const Download&) const = default;
};
}  // namespace event

using RunnerEvent = std::variant<event::BookReady, event::LoadTimeout, event::TitleChanged, event::PageFullscreen,
                                 event::SetFullscreen, event::OpenExternal, event::OpenOnline, event::Download>;

// Posts an event to the event loop from any thread; a post after the loop has
// ended is dropped.
using EventPoster = std::function<void(RunnerEvent)>;

}  // namespace zeft::runner
