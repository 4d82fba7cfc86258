#pragma once
// A notification read by the capture thread, on its way to the ingest pipeline.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/text.hpp"

namespace j4::capture {

// The most of each captured text that is kept, in bytes: far more than a
// notification shows, and a bound on what a client on the bus can make the
// program hold, store and send.
inline constexpr std::size_t kMaxCapturedTextBytes = 64 * 1024;

// `text` cut to kMaxCapturedTextBytes without splitting a UTF-8 sequence.
inline std::string captured_text(std::string_view text) {
  return std::string(core::utf8_prefix(text, kMaxCapturedTextBytes));
}

struct CapturedNotification {
  std::string source_app;  // the raising application's id
  std::string app_label;   // its display name, or a copy of source_app
  std::string title;
  std::string text;
  std::int64_t posted_at_ms = 0;  // when the capture thread read it (Unix ms)

  friend bool operator==(const CapturedNotification&, const CapturedNotification&) = default;
};

// The bytes of a record's texts: what it holds on its way to the store.
inline std::size_t captured_bytes(const CapturedNotification& n) {
  return n.source_app.size() + n.app_label.size() + n.title.size() + n.text.size();
}

// How many bytes of captured texts may be on their way from the capture
// thread to the store at once (the capture waits beyond that): a flood of
// large notifications is held in the database, not in memory.
inline constexpr std::size_t kCaptureBudgetBytes = 32 * 1024 * 1024;

}  // namespace j4::capture
