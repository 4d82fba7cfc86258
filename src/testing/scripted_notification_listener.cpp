/*
 * A NotificationListener whose answers come from values the test sets up: a fixed access status, a
 * fixed access-request result, and a queue of listings taken one per call. Every call takes
 * mutex_, so listings can be added from the test thread while the code under test reads them on
 * another.
 */
#include "testing/scripted_notification_listener.hpp"

namespace j4::testing {

ScriptedNotificationListener::ScriptedNotificationListener(capture::CaptureStatus status,
                                                           core::Status access)
    : status_(std::move(status)), access_(std::move(access)) {}

void ScriptedNotificationListener::add_listing(Listing listing) {
  std::lock_guard lock(mutex_);
  listings_.push_back(std::move(listing));
}

int ScriptedNotificationListener::listings_taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

capture::CaptureStatus ScriptedNotificationListener::access_status() {
  std::lock_guard lock(mutex_);
  return status_;
}

core::Status ScriptedNotificationListener::request_access() {
  std::lock_guard lock(mutex_);
  return access_;
}

ScriptedNotificationListener::Listing ScriptedNotificationListener::list_notifications() {
  std::lock_guard lock(mutex_);
  // Counted before the empty check, so calls made after the script runs out still count.
  ++taken_;
  // An empty queue yields a failure rather than an empty listing, so a test can tell running out
  // apart from a scripted empty pass.
  if (listings_.empty()) return core::fail("the scripted listings ran out");
  Listing next = std::move(listings_.front());
  listings_.pop_front();
  return next;
}

// Builds a ListedNotification from an id and its content fields, moving the strings in.
capture::ListedNotification listed(std::uint32_t id, std::string source_app,
                                   std::optional<std::string> display_name,
                                   std::vector<std::string> texts) {
  return {id, capture::NotificationContent{std::move(source_app), std::move(display_name),
                                           std::move(texts)}};
}

}  // namespace j4::testing
