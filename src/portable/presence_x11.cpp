/*
 * Reads the X server's idle time through the MIT-SCREEN-SAVER extension. The display connection is
 * opened lazily, at most once, and is closed when the object is destroyed.
 */
#include "portable/presence_x11.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace j4::portable {
namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

}  // namespace

X11IdleClock::X11IdleClock(std::optional<std::string> display)
    : display_name_(std::move(display)) {}

X11IdleClock::~X11IdleClock() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

std::optional<std::uint64_t> X11IdleClock::idle_ms() {
  // The result of the first attempt is kept: a missing display, a failed open or an absent
  // extension means every later call returns nothing without trying again.
  if (!tried_) {
    // Tried once: a display that is not there now is not looked for at
    // every watcher tick.
    tried_ = true;
    if (!display_name_ || display_name_->empty()) return std::nullopt;
    display_ = XOpenDisplay(display_name_->c_str());
    if (display_ == nullptr) return std::nullopt;
    int event_base = 0;
    int error_base = 0;
    has_extension_ = XScreenSaverQueryExtension(as_display(display_), &event_base, &error_base);
  }
  if (display_ == nullptr || !has_extension_) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return std::nullopt;
  std::optional<std::uint64_t> idle;
  // A failed query gives nothing; on success, idle is the time in milliseconds since the server
  // last saw input.
  if (XScreenSaverQueryInfo(as_display(display_), DefaultRootWindow(as_display(display_)), info)) {
    idle = info->idle;
  }
  // The info buffer is freed whether or not the query succeeded.
  XFree(info);
  return idle;
}

}  // namespace j4::portable
