/*
 * Writes and reads application/x-www-form-urlencoded text. form_encode escapes one key or value
 * byte by byte, and encode_form joins pairs using it. decode_form splits text at "&" and then "=",
 * and hands each half to decode_component, which undoes "+" and "%XX" before turning the bytes
 * into UTF-8 text. Encoding and decoding share no state.
 */
#include "account/form_encoding.hpp"

#include "core/util/text.hpp"

namespace j4::account {
namespace {

// True for the bytes written unchanged: ASCII letters, digits and "*", "-", ".", "_". A blank is
// not among them; form_encode writes it as "+".
bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

// Value of one hex digit in either case, or -1, so a caller can test both digits of a "%" escape
// with >= 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Two digits make one byte: "%C3" gives 12 * 16 + 3 = 195. Then i skips both digits.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Escapes can yield bytes that are not UTF-8, and these are replaced only here, after every
  // escape is joined. A character spread over several escapes, such as "%C3%A7", therefore
  // survives. The tests map "%FF" to the replacement character.
  return core::decode_utf8_lossy(bytes);
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept_as_is(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, in upper case: byte 0xC3 (195) gives kHex[195 >> 4] = "C" and kHex[195
      // & 15] = "3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encode_form(std::span<const FormPair> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(key);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::vector<FormPair> decode_form(std::string_view text) {
  std::vector<FormPair> pairs;
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view piece = text.substr(0, end);
    // With no "&" left, the whole rest is the last piece and text becomes empty, so the loop ends
    // after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      pairs.emplace_back(decode_component(piece), std::string());
    } else {
      pairs.emplace_back(decode_component(piece.substr(0, equals)),
                         decode_component(piece.substr(equals + 1)));
    }
  }
  return pairs;
}

}  // namespace j4::account
