#pragma once
// application/x-www-form-urlencoded, as the sign-in writes its authorize query
// and token body and reads its callback query:
//
//   name=value&name=value
//
// Letters, digits and "*", "-", ".", "_" stand for themselves, a blank is "+",
// every other byte is "%" and two upper-case hex digits.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace j4::account {

using FormPair = std::pair<std::string, std::string>;

// One key or value encoded.
std::string form_encode(std::string_view text);

// The pairs encoded and joined as key "=" value with "&" between them.
std::string encode_form(std::span<const FormPair> pairs);

// The pairs of an encoded text, in order: split at "&" (empty pieces are
// passed over), each at its first "=" (a piece without one is a name with an
// empty value), "+" read as a blank and "%" with two hex digits as that byte.
// A "%" not followed by two hex digits stays as it is; decoded bytes that are
// not UTF-8 become U+FFFD. Never fails.
std::vector<FormPair> decode_form(std::string_view text);

}  // namespace j4::account
