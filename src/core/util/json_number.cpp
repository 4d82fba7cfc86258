/*
 * Checks a number against JSON's grammar by hand, then converts it with from_chars. A bare integer
 * becomes uint64 or int64 when it fits; anything else, including an integer too wide for 64 bits,
 * becomes a double. from_chars reports only that a double is out of range, not in which direction,
 * so too_large works that out from the decimal place of the first significant digit plus the
 * exponent, and the result becomes infinity or zero with the number's sign.
 */
#include "core/util/json_number.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace j4::core::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the run of digits that starts at `pos`.
std::size_t skip_digits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// For a number that from_chars finds out of range: whether it is too large
// (rather than too small) for a double, from the place of its first
// significant digit and its exponent.
bool too_large(std::string_view text, std::size_t int_start, std::size_t int_end,
               std::size_t frac_start, std::size_t frac_end, std::size_t exp_start) {
  // For "123.4" place is 3; for "0.00012" the three zeros after the point make it -3. A number out
  // of range is either huge or tiny, so the sign of place + exponent decides which: "1e400" gives
  // 1 + 400 > 0, and "0.000001e-400" gives -5 - 400 < 0.
  long long place = 0;  // digits before the point, from the first significant one
  std::size_t first = int_start;
  while (first < int_end && text[first] == '0') ++first;
  if (first < int_end) {
    place = static_cast<long long>(int_end - first);
  } else {
    std::size_t zeros = frac_start;
    while (zeros < frac_end && text[zeros] == '0') ++zeros;
    place = -static_cast<long long>(zeros - frac_start);
  }
  long long exponent = 0;
  if (exp_start < text.size()) {
    const bool negative = text[exp_start] == '-';
    std::size_t pos = exp_start + (text[exp_start] == '-' || text[exp_start] == '+' ? 1 : 0);
    // Digits stop accumulating past a billion, so an exponent of twenty digits cannot overflow
    // long long; a billion is far beyond any double's range, so the sign of the sum still comes
    // out right.
    constexpr long long kSaturated = 1'000'000'000;
    for (; pos < text.size() && exponent < kSaturated; ++pos)
      exponent = exponent * 10 + (text[pos] - '0');
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

}  // namespace

double JsonNumber::as_double() const {
  // Each alternative is cast as it stands; uint64 max rounds to 2^64.
  return std::visit([](auto v) { return static_cast<double>(v); }, value);
}

std::optional<JsonNumber> parse_json_number(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::size_t int_start = negative ? 1 : 0;
  const std::size_t int_end = skip_digits(text, int_start);
  if (int_end == int_start) return std::nullopt;
  // A zero may stand alone but may not lead: "0" and "0.5" pass, "01" and "-00" do not.
  if (text[int_start] == '0' && int_end - int_start > 1) return std::nullopt;
  std::size_t pos = int_end;
  std::size_t frac_start = pos;
  std::size_t frac_end = pos;
  if (pos < text.size() && text[pos] == '.') {
    frac_start = pos + 1;
    frac_end = skip_digits(text, frac_start);
    if (frac_end == frac_start) return std::nullopt;
    pos = frac_end;
  }
  std::size_t exp_start = text.size();
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    exp_start = pos + 1;
    std::size_t digits = exp_start;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    pos = skip_digits(text, digits);
    if (pos == digits) return std::nullopt;
  }
  // Anything left over, such as "1 " or "1.5.2", is refused.
  if (pos != text.size()) return std::nullopt;

  const char* const first = text.data();
  const char* const last = text.data() + text.size();
  // Only a number with neither a fraction nor an exponent is tried as an integer; one that
  // overflows, such as "18446744073709551616", falls through to the double path.
  if (int_end == text.size()) {
    if (negative) {
      std::int64_t i = 0;
      // from_chars takes the minus itself, so "-0" ends up as a signed 0 and not an unsigned one.
      if (std::from_chars(first, last, i).ec == std::errc()) return JsonNumber{i};
    } else {
      std::uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc()) return JsonNumber{u};
    }
  }
  double d = 0;
  const auto [end, error] = std::from_chars(first, last, d);
  if (error == std::errc::result_out_of_range) {
    d = too_large(text, int_start, int_end, frac_start, frac_end, exp_start)
            ? std::numeric_limits<double>::infinity()
            : 0.0;
    // The sign is applied afterwards, so "-1e-400" gives -0.0 and "-1e400" gives negative
    // infinity.
    if (negative) d = -d;
  } else if (error != std::errc() || end != last) {
    return std::nullopt;
  }
  return JsonNumber{d};
}

}  // namespace j4::core::json
