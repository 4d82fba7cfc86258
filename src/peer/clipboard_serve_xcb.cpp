/*
 * Answers SelectionRequest events for the CLIPBOARD selection that the owner thread holds.
 * answer_selection_request works out, from the request alone or, for MULTIPLE, from the pairs read
 * off the requestor's property, which properties to write and which property the SelectionNotify
 * names. serve_selection_request then carries that answer out in a fixed order: each value write
 * on the requestor, then the MULTIPLE pair list, then the notify. value_for maps a target to one
 * of the four SelectionValue kinds, and write_value turns each kind into a ChangeProperty of the
 * matching type and format. A refusal is an answer with no writes and property None.
 */
#include "peer/clipboard_serve_xcb.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "peer/clipboard_conversions_xcb.hpp"

namespace j4::peer {
namespace {

// The pair vector goes to the server straight from data() with a count of size() * 2 atoms, so
// each pair must be exactly two atoms with no padding.
static_assert(sizeof(XcbAtomPair) == 2 * sizeof(xcb_atom_t), "pairs go to the server as they are");

// What the owner writes for `target`; nothing for a target it does not
// convert to (MULTIPLE included: it is no value).
std::optional<SelectionValue> value_for(const XcbOwnedText& owned, xcb_atom_t target) {
  if (target == owned.targets) return SelectionValue::Targets;
  if (target == owned.timestamp) return SelectionValue::Timestamp;
  // TEXT leaves the encoding to the owner, which names it by the type.
  if (target == owned.utf8 || target == owned.text) return SelectionValue::Utf8Text;
  if (target == XCB_ATOM_STRING) return SelectionValue::Latin1Text;
  return std::nullopt;
}

// The pairs a MULTIPLE request names in `property` of its requestor; nothing
// when they cannot be read in time, do not parse, or are too many.
std::optional<std::vector<XcbAtomPair>> requested_pairs(XcbPropertyPeer& server,
                                                        xcb_window_t requestor, xcb_atom_t property,
                                                        XcbDeadline deadline) {
  // The length asked for is kMaxMultiplePairs * 2, which is 128 atoms at two per pair. A longer
  // list leaves bytes_after nonzero, and requested_pairs_of refuses that.
  const auto reply = server.get_property(requestor, property, 0, kMaxMultiplePairs * 2, deadline);
  if (!reply) return std::nullopt;
  return requested_pairs_of(*reply);
}

void write_bytes(XcbConnection& x, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                 std::string_view bytes) {
  // With format 8 the element count is the byte count, and REPLACE drops whatever the requestor's
  // property held before.
  xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                      static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

void write_value(XcbConnection& x, const XcbOwnedText& owned, xcb_window_t requestor,
                 const SelectionWrite& write) {
  switch (write.value) {
    case SelectionValue::Targets: {
      // The same six targets that value_for and the MULTIPLE branch handle, sent as six format-32
      // atoms.
      const std::array<xcb_atom_t, 6> offered = {owned.targets, owned.timestamp, owned.multiple,
                                                 owned.utf8,    owned.text,      XCB_ATOM_STRING};
      xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, write.property, XCB_ATOM_ATOM,
                          32, offered.size(), offered.data());
      return;
    }
    case SelectionValue::Timestamp:
      // Sends owned_at, the server time from when the selection was taken, not the current time.
      xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, write.property,
                          XCB_ATOM_INTEGER, 32, 1, &owned.owned_at);
      return;
    case SelectionValue::Utf8Text:
      // A TEXT request also lands here, so its property's type, UTF8_STRING, tells the requestor
      // which encoding was chosen.
      write_bytes(x, requestor, write.property, owned.utf8, owned.utf8_text);
      return;
    case SelectionValue::Latin1Text:
      write_bytes(x, requestor, write.property, XCB_ATOM_STRING, owned.latin1_text);
      return;
  }
}

}  // namespace

std::optional<std::vector<XcbAtomPair>> requested_pairs_of(const XcbPropertyReply& reply) {
  // The size bound is 64 pairs of 8 bytes, so 512 bytes. A nonzero bytes_after means the property
  // held more than was fetched, so the whole list is refused.
  if (reply.bytes_after != 0 || reply.value.size() > kMaxMultiplePairs * sizeof(XcbAtomPair)) {
    return std::nullopt;
  }
  return atom_pairs_of(reply.format, reply.value);
}

SelectionAnswer answer_selection_request(const XcbOwnedText& owned,
                                         const xcb_selection_request_event_t& request,
                                         XcbPropertyPeer& server, XcbDeadline deadline) {
  SelectionAnswer answer;
  // For another selection the answer stays empty and its property stays None, which refuses the
  // request.
  if (request.selection != owned.clipboard) return answer;
  if (request.target == owned.multiple) {
    // MULTIPLE has no obsolete form: its pairs need a property.
    if (request.property == XCB_ATOM_NONE) return answer;
    auto pairs = requested_pairs(server, request.requestor, request.property, deadline);
    if (!pairs) return answer;
    for (XcbAtomPair& pair : *pairs) {
      const auto value = value_for(owned, pair.target);
      // A refused pair stays in the list with property None, so the requestor can tell which
      // conversions failed. value_for gives nothing for MULTIPLE, so a nested MULTIPLE is refused
      // too.
      if (pair.property == XCB_ATOM_NONE || !value) {
        pair.property = XCB_ATOM_NONE;  // refused
        continue;
      }
      answer.writes.push_back({pair.property, *value});
    }
    answer.pairs = std::move(pairs);
    // The notify names the request's own property, because that is where the updated pair list is
    // written back.
    answer.property = request.property;
    return answer;
  }
  // Clients of the oldest protocol leave the property out: the target names it.
  const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
  const auto value = value_for(owned, request.target);
  if (!value || property == XCB_ATOM_NONE) return answer;
  answer.writes.push_back({property, *value});
  answer.property = property;
  return answer;
}

void serve_selection_request(XcbConnection& x, const XcbOwnedText& owned,
                             const xcb_selection_request_event_t& request,
                             std::chrono::milliseconds answer_timeout) {
  // Wraps the connection only for the one GetProperty that a MULTIPLE request needs.
  XcbConnectionPeer server(x);
  const SelectionAnswer answer =
      answer_selection_request(owned, request, server, xcb_deadline_after(answer_timeout));
  for (const SelectionWrite& write : answer.writes) {
    write_value(x, owned, request.requestor, write);
  }
  // Written after the values, over the requestor's own pair list, as ATOM_PAIR format 32 with two
  // atoms per pair.
  if (answer.pairs) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                        owned.atom_pair, 32, static_cast<std::uint32_t>(answer.pairs->size() * 2),
                        answer.pairs->data());
  }
  // Sent last, so the requestor reads its properties only after every write has been issued.
  // Property None tells the requestor the request was refused.
  send_selection_notify(x, request, answer.property);
}

}  // namespace j4::peer
