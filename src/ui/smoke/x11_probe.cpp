/*
 * Finds a top-level X window by its WM_CLASS class name and reads two facts about it.
 * probe_x11_window opens its own display connection, lists the root window's direct children and
 * tests each one with has_class. The first match goes to facts_of, which reads the icon size from
 * _NET_WM_ICON and the minimum size from the normal size hints. Each Xlib allocation is freed
 * where it was received, and the display is closed before returning.
 */
#include "ui/smoke/x11_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace j4::ui::smoke {
namespace {

bool has_class(Display* display, Window window, const std::string& window_class) {
  XClassHint hint{};
  // XGetClassHint returns zero on failure, and then there is nothing to free.
  if (XGetClassHint(display, window, &hint) == 0) return false;
  // Only the class part is compared; the instance name is fetched but only freed.
  const bool match = hint.res_class != nullptr && window_class == hint.res_class;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return match;
}

X11WindowFacts facts_of(Display* display, Window window) {
  X11WindowFacts facts;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  // Only two 32-bit items are requested. Under the EWMH layout these are the first image's width
  // and height, so the pixel data is never transferred.
  if (XGetWindowProperty(display, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    const long* size = reinterpret_cast<const long*>(data);
    // Xlib hands back format-32 data as an array of long, hence the cast. Items must be exactly 2,
    // so a shorter property gives false.
    facts.icon_64 = items == 2 && size[0] == 64 && size[1] == 64;
    XFree(data);
  }
  XSizeHints hints{};
  long supplied = 0;
  // The minimum size is kept only when the window set PMinSize; otherwise both stay 0.
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
    facts.min_width = hints.min_width;
    facts.min_height = hints.min_height;
  }
  return facts;
}

}  // namespace

std::optional<X11WindowFacts> probe_x11_window(const std::string& window_class) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<X11WindowFacts> out;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    // The !out test stops the scan at the first matching window.
    for (unsigned i = 0; i < count && !out; ++i) {
      if (has_class(display, children[i], window_class)) out = facts_of(display, children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return out;
}

}  // namespace j4::ui::smoke
