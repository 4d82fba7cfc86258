#pragma once
// Unicode-aware text helpers over UTF-8 strings.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace j4::core {

// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Removes Unicode white space from both ends. Input that is not valid UTF-8 is
// trimmed only of the valid white space at its ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// True when the text is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

// Returns the trimmed text, or nothing when it is blank.
std::optional<std::string> trimmed_or_none(std::string_view text);

// Strict UTF-8 validation (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Code points of the text; each maximal invalid subsequence counts as one, as
// the U+FFFD that decode_utf8_lossy puts in its place.
std::size_t count_code_points(std::string_view text);

// UTF-16 code units the text would take (2 for code points above U+FFFF);
// each maximal invalid subsequence counts as one unit, as its U+FFFD would.
std::size_t utf16_length(std::string_view text);

// Valid UTF-8 with every maximal invalid subsequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes one code point at `pos`; returns nothing for an invalid sequence.
// On success `pos` moves past the sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// The longest start of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence: a sequence that the cut would split goes whole.
// Only sequence lengths are looked at (at most 3 bytes are given back), so
// invalid input is cut as well, never past `max_bytes`.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// What shortened_text ends a cut text with.
inline constexpr std::string_view kCutMark = "…";

// The text itself when it has at most `max_bytes` bytes; otherwise its
// utf8_prefix of `max_bytes` followed by kCutMark, so that a cut text says so.
// For outside texts that are kept or shown, not used: the result of a cut is
// at most `max_bytes` + 3 bytes, and as short as `max_bytes` when the cut
// falls inside a 4-byte sequence.
std::string shortened_text(std::string_view text, std::size_t max_bytes);

// The start of `text` that holds at most `count` code points; each maximal
// invalid subsequence counts as one, as in count_code_points. Reads no further
// than what it keeps.
std::string_view first_code_points(std::string_view text, std::size_t count);

// Appends the UTF-8 encoding of `cp` (which must be a scalar value).
void append_utf8(std::string& out, char32_t cp);

// Full Unicode lower-case mapping of valid UTF-8 text (ICU root locale);
// invalid sequences become U+FFFD first. Should ICU fail, the text is returned
// with only that replacement.
std::string to_lower(std::string_view text);

// ASCII-only case-insensitive equality.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace j4::core
