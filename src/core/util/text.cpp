/*
 * UTF-8 helpers built on one strict decoder, next_code_point, which moves its position only past a
 * valid sequence. The trimming, validation and counting code walks text with it. When it refuses a
 * sequence, invalid_length gives the bytes to skip as one unit, so the counts and the lossy decode
 * treat each maximal invalid subsequence as one U+FFFD. to_lower runs the lossy decode before
 * handing text to ICU.
 */
#include "core/util/text.hpp"

#include <unicode/casemap.h>
#include <unicode/stringoptions.h>

#include <optional>
#include <string>

namespace j4::core {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only start overlong two-byte forms, and F5 to FF only values above U+10FFFF,
  // so these ranges leave them out and they fail at once.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + len > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // min refuses overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800. The other tests
  // refuse values past U+10FFFF and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += len;
  return cp;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continues = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  // Where the sequence that the cut splits would begin: at most 3 bytes back.
  std::size_t lead = max_bytes;
  // byte(max_bytes) exists because text is longer than max_bytes, and it is the first byte
  // dropped. Stepping back over continuation bytes finds the lead of the sequence it belongs to.
  for (int back = 0; back < 3 && lead > 0 && continues(lead); ++back) --lead;
  // If no step was taken, the cut already falls before a lead byte. If a continuation byte still
  // sits at lead, after three steps or at the start of the text, no lead is in reach and the cut
  // stays at max_bytes.
  if (lead == max_bytes || continues(lead)) return text.substr(0, max_bytes);
  const std::size_t length = byte(lead) >= 0xF0   ? 4
                             : byte(lead) >= 0xE0 ? 3
                             : byte(lead) >= 0xC0 ? 2
                                                  : 1;
  // Cut before the lead when its sequence would run past max_bytes. For "a" C3 A9 with max_bytes
  // 2, lead is 1 and length is 2; 1 + 2 > 2, so "a" is kept.
  return text.substr(0, lead + length > max_bytes ? lead : max_bytes);
}

std::string shortened_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(utf8_prefix(text, max_bytes)).append(kCutMark);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Length of the white-space code point that ends at `end`, or 0.
std::size_t trailing_space_length(std::string_view text, std::size_t end) {
  // Walks back at most four bytes to the nearest non-continuation byte and decodes from there. The
  // space counts only if that sequence ends exactly at end. For "x" 80 E2 80 80, the first pass
  // finds U+2000 (3 bytes). The next pass finds "x", whose sequence ends before the stray 80, so
  // trimming stops.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const auto b = static_cast<unsigned char>(text[end - len]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t pos = end - len;
    auto cp = next_code_point(text, pos);
    return (cp && pos == end && is_unicode_space(*cp)) ? len : 0;
  }
  return 0;
}

// Length of the maximal invalid subsequence at `pos` (at least 1), after the
// rule of the Unicode standard for U+FFFD substitution.
std::size_t invalid_length(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  std::size_t need;
  // E0, ED, F0 and F4 narrow the second byte to the range a valid sequence could have. So an
  // overlong, surrogate or too-large start ends after the lead alone.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  // Counts the lead plus each following byte that could still continue a valid sequence, stopping
  // at the first byte out of range or at the end of the text. For F1 80 80 E1 this gives 3.
  for (; i < need && pos + i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  return i;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    auto cp = next_code_point(text, next);
    if (!cp || !is_unicode_space(*cp)) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t len = trailing_space_length(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Only the start needs trimming: the text is blank exactly when that consumes all of it.
bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::optional<std::string> trimmed_or_none(std::string_view text) {
  auto t = trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (!next_code_point(text, pos)) {
      return false;
    }
  }
  return true;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    // A valid sequence moves pos inside next_code_point. An invalid one is skipped by
    // invalid_length, which is at least 1, so the loop always advances.
    if (!next_code_point(text, pos)) pos += invalid_length(text, pos);
    ++count;
  }
  return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    if (!next_code_point(text, pos)) pos += invalid_length(text, pos);
  }
  return text.substr(0, pos);
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0, pos = 0;
  while (pos < text.size()) {
    auto cp = next_code_point(text, pos);
    if (!cp) {
      pos += invalid_length(text, pos);
      units += 1;
    } else {
      units += *cp > 0xFFFF ? 2 : 1;
    }
  }
  return units;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Valid bytes are copied a run at a time, not a character at a time.
  std::size_t pos = 0, run = 0;
  // run marks the start of valid bytes not yet copied. At an invalid sequence these bytes are
  // flushed, U+FFFD is appended, and run moves past the skipped bytes. The final append flushes
  // the rest.
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
    } else if (!next_code_point(bytes, pos)) {
      out.append(bytes.substr(run, start - run));
      pos = start + invalid_length(bytes, start);
      append_utf8(out, 0xFFFD);
      run = pos;
    }
  }
  out.append(bytes.substr(run));
  return out;
}

std::string to_lower(std::string_view text) {
  std::string valid = decode_utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("" to ICU). The first pass sizes the output;
  // U_BUFFER_OVERFLOW_ERROR is expected there.
  const int32_t needed =
      icu::CaseMap::utf8ToLower("", U_FOLD_CASE_DEFAULT, valid.data(),
                                static_cast<int32_t>(valid.size()), nullptr, 0, nullptr, status);
  // Any failure other than the expected overflow gives back the replaced text unchanged.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid;
  // ICU calls do nothing when handed a status that already holds a failure, so the status is reset
  // before the real pass.
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(needed), '\0');
  icu::CaseMap::utf8ToLower("", U_FOLD_CASE_DEFAULT, valid.data(),
                            static_cast<int32_t>(valid.size()), out.data(), needed, nullptr,
                            status);
  if (U_FAILURE(status)) return valid;
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z shift by 32; every other byte, UTF-8 bytes included, must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace j4::core
