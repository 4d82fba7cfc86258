#pragma once
// How the clipboard's owner thread answers a SelectionRequest for CLIPBOARD:
// TARGETS, TIMESTAMP, MULTIPLE (each of its pairs as a request of its own),
// UTF8_STRING and TEXT with the text, STRING with its Latin-1 form; any other
// target, and any other selection, is refused (property None).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "peer/clipboard_conversions_xcb.hpp"
#include "peer/xcb_connection.hpp"
#include "peer/xcb_property_read.hpp"

namespace j4::peer {

struct XcbOwnedText {
  xcb_atom_t clipboard, targets, timestamp, multiple, utf8, text, atom_pair;
  xcb_timestamp_t owned_at;  // the server time the selection was taken at
  std::string utf8_text;
  std::string latin1_text;
};

// Most pairs one MULTIPLE request may name; a longer list is refused whole.
inline constexpr std::size_t kMaxMultiplePairs = 64;

// The pairs a MULTIPLE request names, from the answer to a GetProperty of at
// most kMaxMultiplePairs pairs of the requestor's property: nothing when more
// follow or were given, or they do not parse (atom_pairs_of).
std::optional<std::vector<XcbAtomPair>> requested_pairs_of(const XcbPropertyReply& reply);

// What the owner writes into one property of the requestor: the TARGETS list
// (ATOM, format 32), the time the selection was taken at (INTEGER, format 32),
// the text (type UTF8_STRING, format 8) or its Latin-1 form (STRING).
enum class SelectionValue { Targets, Timestamp, Utf8Text, Latin1Text };

struct SelectionWrite {
  xcb_atom_t property = XCB_ATOM_NONE;
  SelectionValue value = SelectionValue::Targets;
  friend bool operator==(const SelectionWrite&, const SelectionWrite&) = default;
};

// The answer to one SelectionRequest: the properties written on the requestor
// in order, then, for MULTIPLE, its pair list (format 32, type ATOM_PAIR: each
// pair as asked, a refused one with XCB_ATOM_NONE as its property) written into
// the request's property, and last the SelectionNotify, which names `property`
// (XCB_ATOM_NONE refuses the request).
struct SelectionAnswer {
  std::vector<SelectionWrite> writes;
  std::optional<std::vector<XcbAtomPair>> pairs;
  xcb_atom_t property = XCB_ATOM_NONE;
  friend bool operator==(const SelectionAnswer&, const SelectionAnswer&) = default;
};

// The answer to `request`, from its fields alone, except that the pairs of a
// MULTIPLE request are read from the requestor's property through `server`
// (one GetProperty, answered by `deadline`; without them it is refused).
SelectionAnswer answer_selection_request(const XcbOwnedText& owned,
                                         const xcb_selection_request_event_t& request,
                                         XcbPropertyPeer& server, XcbDeadline deadline);

// Answers `request` on `x` as answer_selection_request says. The pairs of a
// MULTIPLE request are read from the requestor within `answer_timeout`.
void serve_selection_request(XcbConnection& x, const XcbOwnedText& owned,
                             const xcb_selection_request_event_t& request,
                             std::chrono::milliseconds answer_timeout);

}  // namespace j4::peer
