#pragma once
// Putting a value that came from outside (an id a service issued, one the user
// typed) into a URL path as exactly one segment.

#include <string>
#include <string_view>

namespace j4::core::http {

// `segment` with every byte but the unreserved characters, the sub-delimiters,
// ":" and "@" percent-encoded ("%2F" for "/", "%3F" for "?"), so that it stays
// one path segment; a segment made only of full stops has them encoded too, so
// that it is never "." or "..". Ordinary ids come out unchanged.
std::string percent_encode_path_segment(std::string_view segment);

}  // namespace j4::core::http
