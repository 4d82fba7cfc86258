/*
 * Checks the pure conversions: Latin-1 to UTF-8 byte by byte, UTF-8 to Latin-1 with '?' for
 * whatever does not fit or is invalid, and the parsing of MULTIPLE atom pairs from raw bytes.
 */
#include "peer/clipboard_conversions_xcb.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace j4::peer {
namespace {

TEST(ClipboardLatin1, EachByteIsTheCodePointOfItsValue) {
  EXPECT_EQ(latin1_to_utf8("caf\xe9 \xbd \xff\n\t"), "café ½ ÿ\n\t");
  // An embedded NUL must survive, so both sides are built as string_views with explicit lengths
  // instead of C strings.
  EXPECT_EQ(latin1_to_utf8(std::string_view("a\0b", 3)), std::string_view("a\0b", 3));
}

TEST(ClipboardLatin1, WhatLatin1CannotHoldBecomesAQuestionMark) {
  const struct {
    std::string_view utf8;
    std::string_view latin1;
  } cases[] = {
      {"café ½ ÿ", "caf\xe9 \xbd \xff"},
      {"Olá — ✓ 😀", "Ol\xe1 ? ? ?"},        // U+2014, U+2713, U+1F600
      {"caf\xc3 ok", "caf? ok"},            // a truncated sequence
      {"\xed\xa0\x80|\xc0\xaf", "???|??"},  // a surrogate; an overlong '/'
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1) << c.utf8;
}

TEST(ClipboardMultiplePairs, OnlyWholePairsOfFormat32Parse) {
  const xcb_atom_t atoms[] = {300, 301, XCB_ATOM_STRING, XCB_ATOM_NONE};
  // The array's own memory serves as the property value, so the atoms are in host byte order, as a
  // local client would write them.
  const std::string_view bytes(reinterpret_cast<const char*>(atoms), sizeof atoms);
  EXPECT_EQ(atom_pairs_of(32, bytes),
            (std::vector<XcbAtomPair>{{300, 301}, {XCB_ATOM_STRING, XCB_ATOM_NONE}}));
  EXPECT_EQ(atom_pairs_of(32, ""), std::vector<XcbAtomPair>{});
  EXPECT_EQ(atom_pairs_of(32, bytes.substr(0, 12)), std::nullopt);  // half a pair
  EXPECT_EQ(atom_pairs_of(8, bytes), std::nullopt);
  EXPECT_EQ(atom_pairs_of(0, ""), std::nullopt);  // no such property
}

}  // namespace
}  // namespace j4::peer
