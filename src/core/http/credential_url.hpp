#pragma once
// Where a service credential may be sent: only over TLS, or in the clear to
// this machine's loopback address on an explicit port (test fakes, local tools).

#include <string_view>

namespace j4::core::http {

// True when `url` parses (parse_http_url) and either begins with "https://" or
// begins with "http://127.0.0.1:" followed by a port and has that exact host.
// The prefixes are compared byte for byte, so "HTTPS://..." and
// "http://localhost:..." are refused, and so is "http://127.0.0.1:1@elsewhere/",
// whose host is "elsewhere".
bool may_send_credential_to(std::string_view url);

}  // namespace j4::core::http
