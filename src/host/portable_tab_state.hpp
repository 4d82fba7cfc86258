#pragma once
// The Portable console tab's UI state, owned by the application object and
// touched on the UI thread only. The host worker is reached through `worker`
// alone; absent means the host is off.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.hpp"
#include "portable/removable_drive.hpp"
#include "portable/worker_handle.hpp"

namespace j4::host {

// The media link port offered to consoles unless the user picks another.
inline constexpr std::uint16_t kDefaultMediaPort = 47877;

struct PortableTabState {
  // Present while the host runs.
  std::optional<portable::WorkerHandle> worker;
  std::string address;  // this computer's address offered to consoles
  std::uint16_t port = kDefaultMediaPort;
  // Filled when the host is enabled and by the refresh button.
  std::vector<portable::RemovableDrive> drives;
  std::size_t selected_drive = 0;  // index into `drives`
  std::string console_name;        // the label of the next console
  bool busy = false;               // a console preparation is under way
  core::json::Json state;          // the worker's last State
  std::string access_code;         // the last Code; empty: none to show
  // When the last Code arrived (monotonic milliseconds).
  std::optional<std::int64_t> code_time_ms;
  std::string message;      // the worker's last Message
  std::string link_status;  // the worker's last LinkStatus
  // The access card's check boxes: allowReceive and allowTransmit.
  bool allow_hear = false;
  bool allow_play = false;
  // The mesh peer id the running host was started with.
  std::string host_peer_id;
};

// The tab as the program starts: the probed `address`, the default port, the
// default console name in the process language and the state {"state":"idle"}.
PortableTabState initial_portable_tab_state(std::string address);

}  // namespace j4::host
