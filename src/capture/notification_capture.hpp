#pragma once
// The capture loop over a NotificationListener: access is requested once, then
// a pass every 2 s turns the notifications not seen before into records on the
// capture channel.

#include <chrono>
#include <functional>
#include <memory>

#include "capture/captured_notification.hpp"
#include "capture/notification_listener.hpp"
#include "core/util/byte_budget.hpp"
#include "core/util/channel.hpp"
#include "core/util/clock.hpp"
#include "core/util/error.hpp"

namespace j4::capture {

inline constexpr std::chrono::milliseconds kCapturePassInterval{2000};

// What paces the loop: the clock that stamps records, the wait between two
// passes (kCapturePassInterval of real time unless a test says otherwise),
// and, when set, the budget each record's bytes take (captured_bytes) before
// it is sent, which whoever stores the records gives back.
struct CapturePacing {
  const core::Clock* clock = &core::SystemClock::instance();
  std::function<void()> wait_between_passes;
  std::shared_ptr<core::ByteBudget> budget;
};

// The listener's answer; asked once at start-up.
CaptureStatus check_listener_access(NotificationListener& listener);

// Requests access, then runs passes until the receiving side of `sender` is
// gone (success, also between passes). Errors: the access request's, and a
// listing that fails; each ends the run.
core::Status run_notification_capture(NotificationListener& listener,
                                      core::Sender<CapturedNotification> sender,
                                      const CapturePacing& pacing = {});

}  // namespace j4::capture
