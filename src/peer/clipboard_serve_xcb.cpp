#include "peer/clipboard_serve_xcb.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "peer/clipboard_conversions_xcb.hpp"

namespace j4::peer {
namespace {

static_assert(sizeof(XcbAtomPair) == 2 * sizeof(xcb_atom_t), "pairs go to the server as they are");

void write_bytes(XcbConnection& x, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                 std::string_view bytes) {
  xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                      static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

// Writes the conversion to `target` into `property` of `requestor`; false for
// a target the owner does not convert to (MULTIPLE included: it is no value).
bool convert_to(XcbConnection& x, const XcbOwnedText& owned, xcb_atom_t target,
                xcb_window_t requestor, xcb_atom_t property) {
  if (target == owned.targets) {
    const std::array<xcb_atom_t, 6> offered = {owned.targets, owned.timestamp, owned.multiple,
                                               owned.utf8,    owned.text,      XCB_ATOM_STRING};
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        offered.size(), offered.data());
  } else if (target == owned.timestamp) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32,
                        1, &owned.owned_at);
  } else if (target == owned.utf8 || target == owned.text) {
    // TEXT leaves the encoding to the owner, which names it by the type.
    write_bytes(x, requestor, property, owned.utf8, owned.utf8_text);
  } else if (target == XCB_ATOM_STRING) {
    write_bytes(x, requestor, property, XCB_ATOM_STRING, owned.latin1_text);
  } else {
    return false;
  }
  return true;
}

// The pairs a MULTIPLE request names in `property` of its requestor; nothing
// when they cannot be read in time, do not parse, or are too many.
std::optional<std::vector<XcbAtomPair>> requested_pairs(XcbConnection& x, xcb_window_t requestor,
                                                        xcb_atom_t property,
                                                        std::chrono::milliseconds timeout) {
  XcbConnectionPeer server(x);
  const auto reply = server.get_property(requestor, property, 0, kMaxMultiplePairs * 2,
                                         xcb_deadline_after(timeout));
  if (!reply) return std::nullopt;
  return requested_pairs_of(*reply);
}

}  // namespace

std::optional<std::vector<XcbAtomPair>> requested_pairs_of(const XcbPropertyReply& reply) {
  if (reply.bytes_after != 0 || reply.value.size() > kMaxMultiplePairs * sizeof(XcbAtomPair)) {
    return std::nullopt;
  }
  return atom_pairs_of(reply.format, reply.value);
}

void serve_selection_request(XcbConnection& x, const XcbOwnedText& owned,
                             const xcb_selection_request_event_t& request,
                             std::chrono::milliseconds answer_timeout) {
  if (request.selection != owned.clipboard) {
    send_selection_notify(x, request, XCB_ATOM_NONE);
    return;
  }
  if (request.target == owned.multiple) {
    // MULTIPLE has no obsolete form: its pairs need a property.
    auto pairs = request.property == XCB_ATOM_NONE
                     ? std::nullopt
                     : requested_pairs(x, request.requestor, request.property, answer_timeout);
    if (!pairs) {
      send_selection_notify(x, request, XCB_ATOM_NONE);
      return;
    }
    for (XcbAtomPair& pair : *pairs) {
      if (pair.property == XCB_ATOM_NONE ||
          !convert_to(x, owned, pair.target, request.requestor, pair.property)) {
        pair.property = XCB_ATOM_NONE;  // refused
      }
    }
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                        owned.atom_pair, 32, static_cast<std::uint32_t>(pairs->size() * 2),
                        pairs->data());
    send_selection_notify(x, request, request.property);
    return;
  }
  // Clients of the oldest protocol leave the property out: the target names it.
  const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
  const bool converted = convert_to(x, owned, request.target, request.requestor, property);
  send_selection_notify(x, request, converted ? property : xcb_atom_t{XCB_ATOM_NONE});
}

}  // namespace j4::peer
