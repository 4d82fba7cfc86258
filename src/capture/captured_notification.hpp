#pragma once
// A notification read by the capture thread, on its way to the ingest pipeline.

#include <cstdint>
#include <string>

namespace j4::capture {

struct CapturedNotification {
  std::string source_app;  // the raising application's id
  std::string app_label;   // its display name, or a copy of source_app
  std::string title;
  std::string text;
  std::int64_t posted_at_ms = 0;  // when the capture thread read it (Unix ms)

  friend bool operator==(const CapturedNotification&, const CapturedNotification&) = default;
};

}  // namespace j4::capture
