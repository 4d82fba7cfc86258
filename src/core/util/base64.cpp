/*
 * Encodes and decodes base64 in two alphabets through one shared encoder and one shared decoder,
 * each given its alphabet. The standard decoder checks the length and strips at most two trailing
 * '=' before handing the rest to the unpadded decoder. That decoder rejects any character outside
 * the alphabet, a length of 1 mod 4, and non-zero leftover bits, so only the text the encoder
 * would produce is accepted.
 */
#include "core/util/base64.hpp"

#include <array>

namespace j4::core {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> in, std::string_view alphabet, bool pad) {
  std::string out;
  // This reserves room for the padded length: 4 characters for every started group of 3 bytes, so
  // 4 bytes reserve 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // Three bytes make 24 bits, read out as four 6-bit indices from the top.
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = in.size() - i;
  // One leftover byte needs two characters (12 bits, the low 4 zero); two leftover bytes need
  // three (18 bits, the low 2 zero).
  if (rest == 1) {
    const std::uint32_t v = in[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// -1 marks every byte outside the alphabet, '=' included, so the decoder refuses it.
std::array<int8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<int8_t, 256> table;
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

// Decodes unpadded data; refuses a dangling sextet and non-zero trailing bits.
std::optional<Bytes> decode_unpadded(std::string_view text, const std::array<int8_t, 256>& table) {
  // A single character holds 6 bits, never a whole byte, so a length of 1 mod 4 cannot be valid.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int8_t v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // Every 8 collected bits give one byte. Older bits may shift out of acc, since only the low
    // `bits` + 8 are read.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // The 2 or 4 leftover bits must be zero, or two texts would decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kStandard, true);
}

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kUrl, false);
}

std::optional<Bytes> decode_base64(std::string_view text) {
  // The table is built once, on first use; initialization of a static local is thread-safe.
  static const auto table = reverse_table(kStandard);
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two '=' are stripped, and only from the end. With 'Q===', 'Q=' is left, and its '='
  // then fails the alphabet check.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  // A text of 'QQ==QQ==' keeps its middle padding, which is refused the same way.
  return decode_unpadded(text.substr(0, text.size() - padding), table);
}

std::optional<Bytes> decode_base64url(std::string_view text) {
  static const auto table = reverse_table(kUrl);
  return decode_unpadded(text, table);
}

}  // namespace j4::core
