#pragma once
// dunst, a real notification daemon, on a test's bus: it draws on a private
// X display of its own and runs with a configuration of ours (notifications
// never expire by themselves). The test starts it and waits for its bus name:
// bus activation cannot start it there (the bus comes up before any display).

#include <memory>
#include <optional>
#include <string>

#include "testing/child_process.hpp"
#include "testing/private_bus.hpp"
#include "testing/private_xvfb.hpp"

namespace j4::testing {

class DunstServer {
 public:
  // Nothing when Xvfb or dunst do not come up, or dunst does not own
  // org.freedesktop.Notifications within 30 s; `why` tells.
  static std::unique_ptr<DunstServer> start(const PrivateBus& bus, std::string& why);
  ~DunstServer();

  // The daemon's unique name on the bus.
  const std::string& unique_name() const { return unique_name_; }

 private:
  DunstServer() = default;

  std::unique_ptr<PrivateXvfb> display_;
  std::optional<ChildProcess> daemon_;
  std::string unique_name_;
};

// Environment for a notification client (notify-send) on `bus`.
Environment bus_client_environment(const PrivateBus& bus);

}  // namespace j4::testing
