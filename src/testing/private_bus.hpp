#pragma once
// A D-Bus bus of one test's own: a dbus-daemon with the session
// configuration, listening on a socket in a temporary folder, ended with its
// owner. Tests that own or watch the notification names run on one each, so
// that tests running side by side never meet on a bus.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testing/child_process.hpp"
#include "testing/temp_dir.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace j4::testing {

struct PrivateBusOptions {
  // Refuse org.freedesktop.DBus.Monitoring.BecomeMonitor to every client.
  bool deny_monitoring = false;
};

// A connection of its own to the bus at `address` (a message bus, so it says
// Hello); null when it cannot be made. The caller unrefs it.
GDBusConnection* connect_to_bus(const std::string& address);

class PrivateBus {
 public:
  // Starts the daemon and waits (up to 30 s) until it takes connections;
  // nothing when it does not, with the reason in `why`.
  static std::unique_ptr<PrivateBus> start(std::string& why, PrivateBusOptions options = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // "unix:path=..." of the bus.
  const std::string& address() const { return address_; }
  const TempDir& dir() const { return dir_; }

  // A connection of the test's own to the bus (for calls the test makes).
  GDBusConnection* connection() const { return connection_; }

  // The unique name that owns `name` now; nothing when none does.
  std::optional<std::string> owner_of(std::string_view name) const;
  // Waits until `name` has an owner (other than `not_this_one`, when given);
  // its unique name, or nothing after `limit`.
  std::optional<std::string> wait_for_owner(std::string_view name, std::chrono::milliseconds limit,
                                            std::string_view not_this_one = {}) const;

 private:
  PrivateBus() = default;

  TempDir dir_{"j4-bus-"};
  std::optional<ChildProcess> daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace j4::testing
