// The strict JSON reader: a document it accepts is valid JSON to the library
// too (unless it holds a number beyond a double, which reads as infinite and
// is written as null), and its compact form reads back as the same value; a
// refusal carries the "invalid_json" code and never quotes the input (a
// duplicate key is named on purpose; nothing else of the input may appear).

#include <array>

#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "json_non_finite.hpp"

namespace {

namespace json = j4::core::json;

// The single-quoted texts in the library's own messages.
bool quotes_only_fixed_texts(std::string_view text) {
  static constexpr std::array<std::string_view, 13> kFixed = {"-", ".", "+",   "[", "]", "{", "}",
                                                              ":", ",", "\\u", "/", "*", "*/"};
  std::size_t pos = 0;
  for (;;) {
    const auto open = text.find('\'', pos);
    if (open == std::string_view::npos) return true;
    const auto close = text.find('\'', open + 1);
    if (close == std::string_view::npos) return false;
    const auto quoted = text.substr(open + 1, close - open - 1);
    if (std::ranges::find(kFixed, quoted) == kFixed.end()) return false;
    pos = close + 1;
  }
}

void read_members(const json::Json& value) {
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    (void)json::get_string(value, key);
    (void)json::get_bool(value, key);
    (void)json::get_i64(value, key);
    (void)json::get_u64(value, key);
    (void)json::get_f64(value, key);
    if (const auto* object = json::get_object(value, key)) read_members(*object);
    (void)json::get_array(value, key);
    (void)member;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = j4::fuzz::as_text({data, size});
  const auto parsed = json::parse_strict(text);
  if (!parsed) {
    const auto& error = parsed.error();
    FUZZ_CHECK(error.code_text() == "invalid_json");
    FUZZ_CHECK(error.chain().size() == 2);
    if (!error.context().starts_with("duplicate key \"")) {
      FUZZ_CHECK(quotes_only_fixed_texts(error.context()));
    }
    return 0;
  }
  const bool infinite = j4::fuzz::holds_non_finite(*parsed);
  FUZZ_CHECK(infinite || json::Json::accept(text));
  const std::string compact = json::dump(*parsed);
  FUZZ_CHECK(j4::core::is_valid_utf8(compact));
  const auto again = json::parse_strict(compact);
  FUZZ_CHECK(again && (infinite || *again == *parsed));
  FUZZ_CHECK(json::dump(*again) == compact);
  read_members(*parsed);
  return 0;
}
