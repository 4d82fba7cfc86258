#pragma once
// The conversions the X11 clipboard needs between what its clients send and
// this program's UTF-8 text: the STRING target's Latin-1 both ways, and the
// atom pairs of a MULTIPLE request. Pure functions.
//
// MULTIPLE: the requestor's property holds pairs of 32-bit atoms, (target,
// property), in the client's byte order (format 32, type ATOM_PAIR). The owner
// converts each target into its property and writes the list back, each pair
// it refused with XCB_ATOM_NONE as its property.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace j4::peer {

// ISO Latin-1 bytes, every one a code point (U+0000 to U+00FF), as UTF-8.
std::string latin1_to_utf8(std::string_view latin1);

// UTF-8 text as Latin-1. A code point above U+00FF, which Latin-1 cannot
// hold, becomes '?' (as the common toolkits write it): a client that asks for
// STRING still gets the text, with those characters marked. An invalid
// sequence becomes '?' too.
std::string utf8_to_latin1(std::string_view utf8);

struct XcbAtomPair {
  xcb_atom_t target = XCB_ATOM_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  friend bool operator==(const XcbAtomPair&, const XcbAtomPair&) = default;
};

// The pairs of a MULTIPLE property value; nothing unless `format` is 32 and
// `bytes` holds whole pairs.
std::optional<std::vector<XcbAtomPair>> atom_pairs_of(std::uint8_t format, std::string_view bytes);

}  // namespace j4::peer
