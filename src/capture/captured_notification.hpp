#pragma once
// A notification read by the capture thread, on its way to the ingest pipeline
// on the UI thread.

#include <cstdint>
#include <string>

#include "core/util/error.hpp"

namespace j4::capture {

struct CapturedNotification {
  std::string source_app;  // the raising application's id
  std::string app_label;   // its display name, or a copy of source_app
  std::string title;
  std::string text;
  std::int64_t posted_at_ms = 0;  // when the capture thread read it (Unix ms)
};

// The pipeline a captured notification goes through on the UI thread: store
// it, forward it, log the attempt. Runs on the UI thread and may block it for
// one bounded network call.
class NotificationIngest {
 public:
  virtual ~NotificationIngest() = default;
  // Fails only on a local store error; the notification is then dropped.
  virtual core::Status ingest(const CapturedNotification& notification) = 0;
};

}  // namespace j4::capture
