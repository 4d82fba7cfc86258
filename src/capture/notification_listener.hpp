#pragma once
// The platform's list of the notifications it currently shows, which the
// capture loop reads every pass. Backends: the session-bus monitor
// (notification_listener_dbus.hpp) and a scripted fake for tests
// (testing/scripted_notification_listener.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_status.hpp"
#include "core/util/error.hpp"

namespace j4::capture {

// What could be read of one listed notification.
struct NotificationContent {
  std::string source_app;
  // The app's display name; nothing when it cannot be read.
  std::optional<std::string> display_name;
  // The notification's texts in order: the first is its title.
  std::vector<std::string> texts;

  friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

struct ListedNotification {
  // Unique among the notifications listed together; a key leaves the list
  // before it can come back for another notification.
  std::uint32_t id = 0;
  // The notification's content, or why it could not be read. A backend may
  // give it only in the first listing that shows the notification and an
  // empty one (no texts) in later ones: the capture loop reads each id once.
  core::Result<NotificationContent> content;
};

class NotificationListener {
 public:
  virtual ~NotificationListener() = default;
  // Whether the program may read notifications; never fails.
  virtual CaptureStatus access_status() = 0;
  // Asks for access before the first listing. Error: the reason (a code when
  // access was refused).
  virtual core::Status request_access() = 0;
  // The notifications shown now, in the order they came. Error: the listing
  // failed; capture then ends.
  virtual core::Result<std::vector<ListedNotification>> list_notifications() = 0;
};

}  // namespace j4::capture
