#include "testing/x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace j4::testing {

bool move_pointer(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  const bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
  if (ok) {
    // Two positions, so that the pointer really moves wherever it was.
    XTestFakeMotionEvent(display, -1, 10, 10, CurrentTime);
    XTestFakeMotionEvent(display, -1, 20, 20, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return ok;
}

}  // namespace j4::testing
