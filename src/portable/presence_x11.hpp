#pragma once
// The user's idle time as the X server knows it, through the MIT-SCREEN-SAVER
// extension, on a connection of its own (Xlib connections are not to be
// shared between threads).

#include <cstdint>
#include <optional>
#include <string>

namespace j4::portable {

class X11IdleClock {
 public:
  // Connects to `display` on the first reading; nothing: no display.
  explicit X11IdleClock(std::optional<std::string> display);
  ~X11IdleClock();
  X11IdleClock(const X11IdleClock&) = delete;
  X11IdleClock& operator=(const X11IdleClock&) = delete;

  // Milliseconds since the last input the server saw; nothing without a
  // display or the extension.
  std::optional<std::uint64_t> idle_ms();

 private:
  std::optional<std::string> display_name_;
  void* display_ = nullptr;  // Display*
  bool tried_ = false;
  bool has_extension_ = false;
};

}  // namespace j4::portable
