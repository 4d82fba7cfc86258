#pragma once
// A NotificationListener for tests whose answers are scripted: its access
// status, the answer to the access request and, pass by pass, the listings.

#include <deque>
#include <mutex>
#include <vector>

#include "capture/notification_listener.hpp"

namespace j4::testing {

class ScriptedNotificationListener final : public capture::NotificationListener {
 public:
  using Listing = core::Result<std::vector<capture::ListedNotification>>;

  explicit ScriptedNotificationListener(
      capture::CaptureStatus status = capture::CaptureStatus::active(), core::Status access = {});

  // The next listing handed out (first in, first out). Once the script is
  // used up, a listing fails with "the scripted listings ran out".
  void add_listing(Listing listing);
  // How many listings were asked for.
  int listings_taken() const;

  capture::CaptureStatus access_status() override;
  core::Status request_access() override;
  Listing list_notifications() override;

 private:
  mutable std::mutex mutex_;
  capture::CaptureStatus status_;
  core::Status access_;
  std::deque<Listing> listings_;
  int taken_ = 0;
};

// A listed notification with a readable content.
capture::ListedNotification listed(std::uint32_t id, std::string source_app,
                                   std::optional<std::string> display_name,
                                   std::vector<std::string> texts);

}  // namespace j4::testing
