/*
 * Implements the Latin-1 and MULTIPLE helpers without any X connection. latin1_to_utf8 widens each
 * byte to its code point. utf8_to_latin1 repairs invalid input first, then maps each code point to
 * one byte or '?'. atom_pairs_of copies raw 32-bit atoms out of a property value two at a time.
 */
#include "peer/clipboard_conversions_xcb.hpp"

#include <cstring>

#include "core/util/text.hpp"

namespace j4::peer {

std::string latin1_to_utf8(std::string_view latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  // The cast to unsigned char makes bytes 0x80 to 0xFF give code points 128 to 255, not negative
  // values. For example, byte 0xE9 becomes U+00E9, encoded in two bytes.
  for (const char byte : latin1) core::append_utf8(utf8, static_cast<unsigned char>(byte));
  return utf8;
}

std::string utf8_to_latin1(std::string_view utf8) {
  // This program's own text is valid already; other bytes are made so first,
  // each invalid sequence a U+FFFD that becomes one '?'.
  const bool valid = core::is_valid_utf8(utf8);
  // repaired is built only for invalid input. text views either the input or repaired, so repaired
  // must outlive the loop.
  const std::string repaired = valid ? std::string() : core::decode_utf8_lossy(utf8);
  const std::string_view text = valid ? utf8 : std::string_view(repaired);
  std::string latin1;
  latin1.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto code_point = core::next_code_point(text, pos);
    if (!code_point) pos = start + 1;  // cannot happen in valid text; never loops
    // Example: U+00E9 stays the single byte 0xE9, while U+2014, three bytes in UTF-8, becomes one
    // '?'.
    latin1.push_back(code_point && *code_point <= 0xff ? static_cast<char>(*code_point) : '?');
  }
  return latin1;
}

std::optional<std::vector<XcbAtomPair>> atom_pairs_of(std::uint8_t format, std::string_view bytes) {
  constexpr std::size_t kPairBytes = 2 * sizeof(xcb_atom_t);
  // With 32-bit atoms kPairBytes is 8. Twelve bytes is one and a half pairs and is rejected, and
  // zero bytes gives an empty list.
  if (format != 32 || bytes.size() % kPairBytes != 0) return std::nullopt;
  std::vector<XcbAtomPair> pairs(bytes.size() / kPairBytes);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // memcpy is used because the property bytes need not be aligned for xcb_atom_t.
    std::memcpy(&pairs[i].target, bytes.data() + i * kPairBytes, sizeof(xcb_atom_t));
    std::memcpy(&pairs[i].property, bytes.data() + i * kPairBytes + sizeof(xcb_atom_t),
                sizeof(xcb_atom_t));
  }
  return pairs;
}

}  // namespace j4::peer
