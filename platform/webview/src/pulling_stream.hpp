#pragma once
// A response body the engine reads while it is being made: each piece is
// asked for when the engine has taken the one before, so only a piece or two
// is ever held, however long the body.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace platform::gui {

// Answers the next piece (valid until the next call), an empty piece at the
// end, or nothing when the body failed.
using BodyPull = std::function<std::optional<std::span<const std::uint8_t>>()>;

// A stream over the pieces `pull` answers, called on the thread the engine
// reads on, one call at a time. The stream ends only at the empty piece; a
// failed pull makes the read fail (G_IO_ERROR_FAILED), so the engine sees an
// error, never a complete body. Closing the stream drops `pull`.
GInputStream* pulling_stream_new(BodyPull pull);

}  // namespace platform::gui
