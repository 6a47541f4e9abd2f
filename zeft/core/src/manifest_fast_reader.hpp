// A reader for the compact manifest text the writer makes, several times
// faster than the generic one on manifests of many records (most of it is
// byte arrays of small numbers). It hands `events` the same events the
// generic reader would; whatever it does not take exactly as the generic
// reader would (malformed text, numbers other than plain non-negative
// integers, a byte-order mark) makes it give up, and the generic reader then
// reads the text again and gives its own answer.
#pragma once

#include <nlohmann/json.hpp>

#include "manifest_feed.hpp"

namespace zeft::detail {

enum class FastReadOutcome {
  Done,     // the whole text was read and every event taken
  Stopped,  // the events' receiver refused one, or the feed failed
  GaveUp,   // a text for the generic reader
};

FastReadOutcome read_manifest_fast(PieceFeed& feed, nlohmann::json_sax<nlohmann::json>& events);

}  // namespace zeft::detail
