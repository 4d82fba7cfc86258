#pragma once
// Whether this session lets the program read its notifications: asked once at
// start-up and shown on the System screen for the life of the process.

#include <cstdint>
#include <string>
#include <utility>

namespace j4::capture {

// The codes of this platform's listener. They are not the codes the System
// screen has texts of its own for, so they show its general texts.
inline constexpr const char* kSessionBusUnavailable = "linux_session_bus_unavailable";
inline constexpr const char* kMonitorAccessDenied = "linux_monitor_access_denied";

struct CaptureStatus {
  enum class Kind : std::uint8_t {
    Active = 0,            // access is granted
    PermissionNeeded = 1,  // access is not granted
    Unavailable = 2,       // the listener cannot be used on this system
  };
  Kind kind = Kind::Unavailable;
  std::string code;  // empty for Active

  static CaptureStatus active() { return {Kind::Active, {}}; }
  static CaptureStatus permission_needed(std::string code) {
    return {Kind::PermissionNeeded, std::move(code)};
  }
  static CaptureStatus unavailable(std::string code) {
    return {Kind::Unavailable, std::move(code)};
  }

  friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
};

}  // namespace j4::capture
