#pragma once
#include <string>
#include <string_view>

namespace studio::exporting {

// Cleans a book title into a name usable for session ids, folder names and
// book-program file names: forbidden and control characters become '_',
// bidirectional formatting characters are dropped, leading/trailing '_' and '.' go, an empty result becomes "qvbook",
// and at most 60 characters (Unicode scalar values) stay.
std::string sanitize_output_name(std::string_view title);

}  // namespace studio::exporting
