#pragma once
// MIME types by file-name extension, for the pages and files the web views load.
#include <string_view>

namespace platform {

// The type for the path's extension (case-insensitive), application/octet-stream
// when there is none or it is unknown.
const char* content_type_for_path(std::string_view path);

}  // namespace platform
