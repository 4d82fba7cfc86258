#pragma once
// What the X server knows of a window, read with Xlib in a file of its own
// (Xlib's macros clash with ordinary C++ names).

#include <optional>
#include <string>

namespace j4::ui::smoke {

struct X11WindowFacts {
  bool icon_64 = false;  // _NET_WM_ICON holds a 64x64 image
  int min_width = 0, min_height = 0;
};

// Facts of the first top-level window whose WM_CLASS class is `window_class`;
// nothing when there is none or no display.
std::optional<X11WindowFacts> probe_x11_window(const std::string& window_class);

}  // namespace j4::ui::smoke
