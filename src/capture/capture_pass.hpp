#pragma once
// One pass of the capture loop over the platform's list of notifications: each
// id not seen before becomes a CapturedNotification, once; ids that are no
// longer listed are forgotten, so an id that comes back is captured again.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "capture/captured_notification.hpp"
#include "capture/notification_listener.hpp"

namespace j4::capture {

// The record of a readable notification, read at `now_ms`: title is the first
// text, text the later ones joined by "\n", app_label the display name or else
// a copy of source_app, each cut by captured_text. Nothing for the program's
// own notifications (the product's display name as label, or else as source
// app).
std::optional<CapturedNotification> captured_notification_from(const NotificationContent& content,
                                                               std::int64_t now_ms);

class CapturePass {
 public:
  // Hands each new record to `deliver` in list order; `deliver` returns false
  // when nobody receives records any more, which ends the pass at once with
  // false. A notification that cannot be read is skipped with a warning and
  // counts as seen. True when the whole list was handled.
  bool run(const std::vector<ListedNotification>& listed, std::int64_t now_ms,
           const std::function<bool(CapturedNotification)>& deliver);

  // The ids kept between passes.
  const std::unordered_set<std::uint32_t>& seen() const { return seen_; }

 private:
  std::unordered_set<std::uint32_t> seen_;
};

}  // namespace j4::capture
