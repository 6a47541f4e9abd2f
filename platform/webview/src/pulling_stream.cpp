#include "pulling_stream.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::gui {
namespace {

struct Pulling {
  std::mutex mutex;  // GIO runs one operation at a time; finalize may come from another thread
  BodyPull pull;
  std::span<const std::uint8_t> piece;  // what is left of the current piece
  bool ended = false;
  bool failed = false;
};

}  // namespace
}  // namespace platform::gui

using platform::gui::Pulling;

extern "C" {

typedef struct {
  GInputStream parent_instance;
  Pulling* pulling;
} QvPullingStream;

typedef struct {
  GInputStreamClass parent_class;
} QvPullingStreamClass;

GType qv_pulling_stream_get_type(void);
G_DEFINE_TYPE(QvPullingStream, qv_pulling_stream, G_TYPE_INPUT_STREAM)

}  // extern "C"

namespace {

QvPullingStream* as_pulling(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, qv_pulling_stream_get_type(), QvPullingStream);
}

// Runs on the thread GIO reads on (never the main thread for the engine's
// asynchronous reads): the next piece is made here when the last is used up.
gssize pulling_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  Pulling& p = *as_pulling(stream)->pulling;
  std::lock_guard lock(p.mutex);
  while (p.piece.empty()) {
    if (p.failed || !p.pull) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the resource could not be read whole");
      return -1;
    }
    if (p.ended) return 0;
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const auto next = p.pull();
    if (!next) {
      p.failed = true;
      p.pull = nullptr;
    } else if (next->empty()) {
      p.ended = true;
      p.pull = nullptr;
      return 0;
    } else {
      p.piece = *next;
    }
  }
  const std::size_t n = std::min<std::size_t>(count, p.piece.size());
  std::memcpy(buffer, p.piece.data(), n);
  p.piece = p.piece.subspan(n);
  return static_cast<gssize>(n);
}

gboolean pulling_close(GInputStream* stream, GCancellable*, GError**) {
  Pulling& p = *as_pulling(stream)->pulling;
  std::lock_guard lock(p.mutex);
  p.piece = {};
  if (!p.ended) p.failed = true;
  p.pull = nullptr;  // the reader is gone: whatever it held is released
  return TRUE;
}

}  // namespace

extern "C" {

static void qv_pulling_stream_finalize(GObject* object) {
  QvPullingStream* self = as_pulling(object);
  delete self->pulling;
  self->pulling = nullptr;
  G_OBJECT_CLASS(qv_pulling_stream_parent_class)->finalize(object);
}

static void qv_pulling_stream_class_init(QvPullingStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = qv_pulling_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = pulling_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = pulling_close;
}

static void qv_pulling_stream_init(QvPullingStream* self) { self->pulling = nullptr; }

}  // extern "C"

namespace platform::gui {

GInputStream* pulling_stream_new(BodyPull pull) {
  auto* stream = static_cast<QvPullingStream*>(g_object_new(qv_pulling_stream_get_type(), nullptr));
  stream->pulling = new Pulling;
  stream->pulling->pull = std::move(pull);
  return G_INPUT_STREAM(stream);
}

}  // namespace platform::gui
