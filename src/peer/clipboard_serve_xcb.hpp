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

// Answers `request`. The pairs of a MULTIPLE request are read from the
// requestor within `answer_timeout`; without them in time it is refused.
void serve_selection_request(XcbConnection& x, const XcbOwnedText& owned,
                             const xcb_selection_request_event_t& request,
                             std::chrono::milliseconds answer_timeout);

}  // namespace j4::peer
