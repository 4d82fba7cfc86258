#pragma once
// The relay's own reading of the addresses it shows, logs and follows, on
// their text as written. The HTTP client's reader (core/http/http_url.hpp)
// goes through libcurl, which decodes and renumbers hosts ("http://127.1",
// "http://%6cocalhost" and "http://0x7f000001" all reach this computer) and
// refuses a port that is no number in 1..65535: a proposed Ollama address is
// loopback here only by its written host, its port left to the HTTP client,
// and an address the client refuses is still shown by its host.

#include <optional>
#include <string>
#include <string_view>

namespace j4::relay {

// The host of an "http" or "https" address (scheme in any ASCII case), as
// written: user information dropped, brackets of an IPv6 literal removed and
// ASCII letters lower-cased, nothing decoded. The port is not examined.
// Nothing when the text is not such an address (no "://", another scheme, an
// empty authority or host, white space or a backslash in the authority, a
// badly closed "[", a NUL byte in the host).
std::optional<std::string> written_host(std::string_view text);

// True when the address points at this computer: an http(s) address without
// user information, path, query or fragment (trailing "/" allowed) whose
// written host is "localhost", a strict dotted IPv4 address in 127.0.0.0/8, or
// a bracketed IPv6 address equal to ::1 or to ::ffff:127.x.y.z in any valid
// text form. Host names are never resolved; anything unreadable is not a
// loopback address.
bool is_loopback_url(std::string_view text);

// The text with the user information of its authority ("user:password@")
// taken out, so that an address can be logged or shown. The authority runs,
// as the HTTP client reads it, from after the first "://" (from the start when
// there is none) to the first "/", "?" or "#"; everything in it up to its last
// "@" goes. When the authority holds no "@" but the text does further on and
// the HTTP client refuses the text (a password holding "/", "?" or "#" reads
// as a bad port), everything up to that last "@" goes. A text without user
// information comes back unchanged, whatever it is.
std::string without_user_info(std::string_view text);

}  // namespace j4::relay
