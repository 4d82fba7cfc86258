#pragma once
// The notification listener of a Linux desktop: a monitor of the session bus
// (org.freedesktop.DBus.Monitoring.BecomeMonitor) that reads the Notify calls
// and their replies, CloseNotification and NotificationClosed of
// org.freedesktop.Notifications, AddNotification and RemoveNotification of
// org.gtk.Notifications, and the two names' owner changes, into the list of
// live notifications that each capture pass reads (live_notifications.hpp).
//
// The monitor has a private connection of its own, never the process's shared
// one: a monitor may not send anything, and GDBus answering an observed call
// (as it does for calls no object handles) would close it. Its filter consumes
// every message but the reply to its own BecomeMonitor call. No bus is ever
// started: without an address there is no capture.
//
// Neither interface can list what was shown before the monitor started: a
// notification still on screen when the program starts is not captured.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/notification_listener.hpp"
#include "core/util/env.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace j4::capture {

// How long the access probe and the monitor's own request wait for the bus.
inline constexpr int kAccessProbeTimeoutMs = 2000;
inline constexpr int kBecomeMonitorTimeoutMs = 5000;

// The session bus's address: DBUS_SESSION_BUS_ADDRESS when set, else the
// user's bus socket $XDG_RUNTIME_DIR/bus when there is one; nothing otherwise.
std::optional<std::string> session_bus_address(const core::EnvLookup& env);

// The display name of a gtk-route app id (desktop_entry_name unless a test
// says otherwise).
using DesktopNameLookup = std::function<std::optional<std::string>(std::string_view app_id)>;

class DbusNotificationListener final : public NotificationListener {
 public:
  explicit DbusNotificationListener(std::optional<std::string> bus_address,
                                    DesktopNameLookup names = {});
  ~DbusNotificationListener() override;
  DbusNotificationListener(const DbusNotificationListener&) = delete;
  DbusNotificationListener& operator=(const DbusNotificationListener&) = delete;

  // Unavailable (kSessionBusUnavailable) without an address or when the bus
  // cannot be reached; PermissionNeeded (kMonitorAccessDenied) when the bus
  // refuses BecomeMonitor on a throwaway connection within
  // kAccessProbeTimeoutMs; Active otherwise.
  CaptureStatus access_status() override;
  // Opens the monitor. Errors: kSessionBusUnavailable or kMonitorAccessDenied,
  // over the bus's reason; a failed connection also says that this run
  // captures no notifications and to start the program in a desktop session.
  core::Status request_access() override;
  // The live notifications. Error: the monitor is not open, or the bus closed
  // its connection.
  core::Result<std::vector<ListedNotification>> list_notifications() override;

  // How many messages the bus has sent the open monitor (none before
  // request_access succeeded).
  std::uint64_t messages_received() const;

  struct Shared;

 private:
  std::optional<std::string> display_name(const std::string& app_id);

  std::optional<std::string> address_;
  DesktopNameLookup names_;
  std::map<std::string, std::optional<std::string>, std::less<>> name_cache_;
  std::shared_ptr<Shared> shared_;
  GDBusConnection* connection_ = nullptr;
  unsigned filter_id_ = 0;
};

}  // namespace j4::capture
