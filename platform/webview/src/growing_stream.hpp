#pragma once
// A response body the engine starts reading before it is complete: large
// resources are sent from their first checked piece on.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::gui {

using BodyFill = std::function<bool(const std::function<bool(std::size_t)>&)>;

// A stream over `body`, final up to `ready` bytes. `fill` runs on a thread of
// its own and reports each new final length (its callback answers false once
// the stream is closed). Reads wait for final bytes; the stream ends only
// when `fill` answered true with the whole body final, and a read fails
// (G_IO_ERROR_FAILED) once `fill` answered false, so the engine sees an error,
// never a complete body.
GInputStream* growing_stream_new(std::shared_ptr<const std::vector<std::uint8_t>> body, std::size_t ready,
                                 BodyFill fill);

}  // namespace platform::gui
