#pragma once
// The page's argument text turned into the argument object, fast for what
// nearly every call is: one flat object of plain strings, lists of plain
// strings and scalars. Export writes carry megabytes of base64 in one string
// (or a batch of them in a list); each string is found with a scan and copied
// once instead of going through the general JSON reader.
#include <string_view>

#include "studio/dispatcher/args.hpp"

namespace studio {

// The object the text holds; anything the fast path does not take (escapes,
// non-ASCII text, nested objects, lists of anything but strings, malformed text) goes to the general reader
// with the same result it always gave. Text that is not JSON gives an empty
// object.
Json parse_arguments_text(std::string_view text);

}  // namespace studio
