#pragma once
// What a notification is about and which sum of money it names: pure functions
// of its texts, run by the ingest pipeline just before it stores the record.
//
// The category is the first keyword table (purchase, then message, then
// calendar) with a keyword inside the lower-cased "source_app title text";
// none gives System. The amount is the leftmost match of
//   (?i)(?:R\$|US\$|\$)\s?([0-9][0-9.,]*)
// in "title text" (\s is any Unicode white space), read with the separator
// rules of extract_amount.

#include <optional>
#include <string>
#include <string_view>

#include "core/store/text_enums.hpp"

namespace j4::capture {

// Lower-cases (full Unicode mapping) the source app, title and text joined by
// single spaces and tests the keyword tables as plain substrings in the order
// purchase, message, calendar; System when none holds.
core::store::Category classify_notification(std::string_view source_app, std::string_view title,
                                            std::string_view text);

// The amount named in "title text", or nothing: no currency sign followed by a
// digit, or a figure that does not parse to a finite number. A last full stop or
// comma followed by one or two characters is the decimal separator; one followed
// by three or more makes every separator a thousands separator.
std::optional<double> extract_amount(std::string_view title, std::string_view text);

// `text` without its trailing full stops and commas.
std::string trim_amount_separators(std::string_view text);

// The ASCII digits of `text`, in order; every other byte is dropped.
std::string keep_ascii_digits(std::string_view text);

}  // namespace j4::capture
