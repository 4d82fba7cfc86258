#pragma once
// Asking CLIPBOARD's owner for targets as X11 clients other than the
// product's reader do, over the caller's connection and window: for tests
// that check what an owner answers, and for the fake clipboard manager.
// Every wait ends at the suite's hang bound.
//
//   XcbTestRequestor ask(x, window);
//   const auto into = ask.atom("J4_TEST");
//   if (ask.convert(XCB_ATOM_STRING, into) == into) auto value = ask.property(window, into, true);

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peer/xcb_connection.hpp"

namespace j4::testing {

struct XcbTestValue {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;

  // The value's atoms (format 32); empty for another format.
  std::vector<xcb_atom_t> atoms() const;
};

class XcbTestRequestor {
 public:
  // Events that come while a conversion waits for its answer go to
  // `other_events` (dropped without one).
  XcbTestRequestor(peer::XcbConnection& x, xcb_window_t window,
                   std::function<void(peer::XcbEvent)> other_events = {});

  // The atom named `name`, interned; XCB_ATOM_NONE when the server did not answer.
  xcb_atom_t atom(std::string_view name);
  // The name of `atom`; empty when the server did not answer.
  std::string name_of(xcb_atom_t atom);

  // Asks CLIPBOARD's owner to convert to `target` into `into` of the window:
  // the property the owner answered with (XCB_ATOM_NONE when it refused), or
  // nothing without an answer.
  std::optional<xcb_atom_t> convert(xcb_atom_t target, xcb_atom_t into);

  // The whole property `property` of `owner` (type None when it has none),
  // deleted after reading when `take` is set; nothing without an answer.
  std::optional<XcbTestValue> property(xcb_window_t owner, xcb_atom_t property, bool take);

  // Writes `atoms` into `property` of the window (format 32, type `type`).
  void write_atoms(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& atoms);

 private:
  peer::XcbConnection& x_;
  xcb_window_t window_;
  std::function<void(peer::XcbEvent)> other_events_;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
};

}  // namespace j4::testing
