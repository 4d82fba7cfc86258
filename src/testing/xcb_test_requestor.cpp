/*
 * Acts as a CLIPBOARD requestor on the caller's connection and window, and bounds every round trip
 * by kHangBound. convert sends a ConvertSelection and reads events until the matching
 * SelectionNotify arrives, passing every other event to the caller's callback. property then reads
 * a whole property in one request, often the one convert named, with take to delete it.
 * XcbTestValue keeps type, format and raw bytes so that atoms() can read TARGETS lists.
 */
#include "testing/xcb_test_requestor.hpp"

#include <array>
#include <cstring>

#include "testing/hang_bound.hpp"

namespace j4::testing {
namespace {

// Each call gets a fresh deadline, so the bound applies per call, not across calls.
peer::XcbDeadline requestor_deadline() { return peer::xcb_deadline_after(kHangBound); }

}  // namespace

std::vector<xcb_atom_t> XcbTestValue::atoms() const {
  // Only format 32 holds atoms; the count is rounded down, so a trailing partial item is dropped.
  std::vector<xcb_atom_t> atoms(format == 32 ? bytes.size() / sizeof(xcb_atom_t) : 0);
  std::memcpy(atoms.data(), bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

XcbTestRequestor::XcbTestRequestor(peer::XcbConnection& x, xcb_window_t window,
                                   std::function<void(peer::XcbEvent)> other_events)
    : x_(x), window_(window), other_events_(std::move(other_events)) {
  // Interned once; it is None when the server did not answer.
  clipboard_ = atom("CLIPBOARD");
}

xcb_atom_t XcbTestRequestor::atom(std::string_view name) {
  const std::array<std::string_view, 1> names = {name};
  const auto atoms = x_.intern(names, false, requestor_deadline());
  // A reply of the wrong length also gives None.
  return atoms.size() == 1 ? atoms[0] : xcb_atom_t{XCB_ATOM_NONE};
}

std::string XcbTestRequestor::name_of(xcb_atom_t atom) {
  const auto cookie = xcb_get_atom_name(x_.get(), atom);
  auto reply = x_.wait_reply_as<xcb_get_atom_name_reply_t>(cookie.sequence, requestor_deadline());
  // An unanswered request gives the same empty string as an empty name.
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::optional<xcb_atom_t> XcbTestRequestor::convert(xcb_atom_t target, xcb_atom_t into) {
  xcb_convert_selection(x_.get(), window_, clipboard_, target, into, XCB_CURRENT_TIME);
  const auto deadline = requestor_deadline();
  // The deadline is fixed before the loop, so unrelated events do not extend the wait.
  while (auto event = x_.wait_event(deadline)) {
    if (peer::event_type(*event) == XCB_SELECTION_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      // The property is not compared, so a refusal comes back as None rather than being skipped.
      if (notify->requestor == window_ && notify->selection == clipboard_ &&
          notify->target == target) {
        return notify->property;
      }
    }
    // Anything else, including SelectionNotify events for other requests, goes to the callback or
    // is dropped.
    if (other_events_) other_events_(std::move(event));
  }
  return std::nullopt;
}

std::optional<XcbTestValue> XcbTestRequestor::property(xcb_window_t owner, xcb_atom_t property,
                                                       bool take) {
  // The length counts 32-bit units, so up to 256 MiB is read in one request; the delete flag is
  // set only when take is set.
  const auto cookie = xcb_get_property(x_.get(), take ? 1 : 0, owner, property,
                                       XCB_GET_PROPERTY_TYPE_ANY, 0, 64 * 1024 * 1024);
  auto reply = x_.wait_reply_as<xcb_get_property_reply_t>(cookie.sequence, requestor_deadline());
  if (!reply) return std::nullopt;
  // A negative length from the reply is treated as an empty value.
  const int length = std::max(xcb_get_property_value_length(reply.get()), 0);
  return XcbTestValue{reply->type, reply->format,
                      std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                  static_cast<std::size_t>(length))};
}

void XcbTestRequestor::write_atoms(xcb_atom_t property, xcb_atom_t type,
                                   const std::vector<xcb_atom_t>& atoms) {
  // Replaces the property on this requestor's own window, not the owner's.
  xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, window_, property, type, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

}  // namespace j4::testing
