#pragma once
// The portable console tab's UI state, owned by the application object.

#include <cstdint>
#include <string>

#include "core/util/json.hpp"

namespace j4::host {

// The media link port offered to consoles unless the user picks another.
inline constexpr std::uint16_t kDefaultMediaPort = 47877;

struct PortableTabState {
  std::string address;  // this computer's address offered to consoles
  std::uint16_t port = kDefaultMediaPort;
  std::string console_name;
  bool busy = false;
  core::json::Json state;  // the worker's last session state
  std::string access_code;
  std::string message;
  std::string link_status;
};

// The tab as the program starts: the probed `address`, the default port, the
// default console name in the process language and the state {"state":"idle"}.
PortableTabState initial_portable_tab_state(std::string address);

}  // namespace j4::host
