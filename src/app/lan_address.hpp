#pragma once
// This computer's address on its local network, the one offered to consoles.

#include <string>

namespace j4::app {

// The local IP address of the route towards a documentation-only address
// (192.0.2.1, discard port), found by connecting a UDP socket, which sends
// nothing. An empty text when there is no such route or any call fails.
std::string probe_lan_address();

}  // namespace j4::app
