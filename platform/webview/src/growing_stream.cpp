#include "growing_stream.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform::gui {
namespace {

struct Growth {
  std::shared_ptr<const std::vector<std::uint8_t>> body;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t ready = 0;  // final bytes
  std::size_t taken = 0;  // handed to the reader
  bool complete = false;  // fill answered true with everything final
  bool failed = false;    // fill answered false
  bool closed = false;    // the reader has gone
};

}  // namespace
}  // namespace platform::gui

using platform::gui::Growth;

extern "C" {

typedef struct {
  GInputStream parent_instance;
  std::shared_ptr<Growth>* growth;
} QvGrowingStream;

typedef struct {
  GInputStreamClass parent_class;
} QvGrowingStreamClass;

GType qv_growing_stream_get_type(void);
G_DEFINE_TYPE(QvGrowingStream, qv_growing_stream, G_TYPE_INPUT_STREAM)

}  // extern "C"

namespace {

QvGrowingStream* as_growing(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, qv_growing_stream_get_type(), QvGrowingStream);
}

// Runs on the thread GIO reads on (never the main thread): waits for final
// bytes and copies them out under the lock, so the filler never races a copy.
gssize growing_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  Growth& g = **as_growing(stream)->growth;
  std::unique_lock lock(g.mutex);
  while (true) {
    if (g.taken < g.ready) {
      const std::size_t n = std::min<std::size_t>(count, g.ready - g.taken);
      std::memcpy(buffer, g.body->data() + g.taken, n);
      g.taken += n;
      return static_cast<gssize>(n);
    }
    if (g.failed) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the resource could not be read whole");
      return -1;
    }
    if (g.complete) return 0;
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    // Woken by the filler; the timeout only notices a cancellation.
    g.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

gboolean growing_close(GInputStream* stream, GCancellable*, GError**) {
  Growth& g = **as_growing(stream)->growth;
  std::lock_guard lock(g.mutex);
  g.closed = true;
  g.changed.notify_all();
  return TRUE;
}

}  // namespace

extern "C" {

static void qv_growing_stream_finalize(GObject* object) {
  QvGrowingStream* self = as_growing(object);
  if (self->growth != nullptr) {
    {
      std::lock_guard lock((*self->growth)->mutex);
      (*self->growth)->closed = true;
    }
    delete self->growth;
    self->growth = nullptr;
  }
  G_OBJECT_CLASS(qv_growing_stream_parent_class)->finalize(object);
}

static void qv_growing_stream_class_init(QvGrowingStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = qv_growing_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = growing_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = growing_close;
}

static void qv_growing_stream_init(QvGrowingStream* self) { self->growth = nullptr; }

}  // extern "C"

namespace platform::gui {

GInputStream* growing_stream_new(std::shared_ptr<const std::vector<std::uint8_t>> body, std::size_t ready,
                                 BodyFill fill) {
  auto growth = std::make_shared<Growth>();
  growth->body = std::move(body);
  growth->ready = std::min(ready, growth->body->size());
  auto* stream = static_cast<QvGrowingStream*>(g_object_new(qv_growing_stream_get_type(), nullptr));
  stream->growth = new std::shared_ptr<Growth>(growth);
  // The filler holds the body and its state, not the stream: a reader that
  // goes away stops it at its next report.
  std::thread([growth, fill = std::move(fill)] {
    const bool filled = fill([&](std::size_t now) {
      std::lock_guard lock(growth->mutex);
      growth->ready = std::min(std::max(growth->ready, now), growth->body->size());
      growth->changed.notify_all();
      return !growth->closed;
    });
    std::lock_guard lock(growth->mutex);
    growth->complete = filled && growth->ready == growth->body->size();
    growth->failed = !growth->complete;
    growth->changed.notify_all();
  }).detach();
  return G_INPUT_STREAM(stream);
}

}  // namespace platform::gui
