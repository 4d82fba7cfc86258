#pragma once
// Whether a request goes to this machine itself. Such a request never goes
// through a proxy: a proxy elsewhere cannot reach this machine's loopback
// address, and one here would only read what is sent in the clear (a
// service's credential among it) on its way to a local server.

#include <string_view>

namespace j4::core::http {

// True for a host as parse_http_url gives it (lower-case, IPv4 in its dotted
// form, IPv6 in brackets) that names this machine: an address in 127.0.0.0/8,
// [::1], [::ffff:127.x.y.z], "localhost" and any name under ".localhost"
// (also written with the root's final dot).
// Other names are never resolved: false.
bool is_loopback_host(std::string_view host);

}  // namespace j4::core::http
