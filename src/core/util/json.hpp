#pragma once
// JSON helpers over nlohmann::json that never throw: trees for what is written
// and for small documents read whole. A reply that only a few members of are
// read is better read with read_json (json_reader.hpp), which keeps nothing else.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace j4::core::json {

using Json = nlohmann::json;
// Keeps members in insertion order: for bodies whose key order is part of the wire format.
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that parse_strict accepts. Deeper
// documents are refused: copying or dumping one recurses once per level and
// would overflow the stack.
inline constexpr int kMaxDepth = 128;

// Parses one JSON document in one pass (read_json, whose rules it keeps).
// Refuses invalid JSON, invalid UTF-8, a NUL byte, trailing text after the
// document (white space aside), an object with the same key twice, at any
// depth, and nesting deeper than kMaxDepth. A number beyond the range of a
// double reads as infinite. Error: code "invalid_json" (code_text()), with a
// description as its context; the description gives positions but quotes
// nothing of the input (the text may be a credential on its way to a log)
// except the name of a duplicate key.
Result<Json> parse_strict(std::string_view text);

// Member `key` of `value` when `value` is an object that has it; nullptr otherwise.
const Json* member(const Json& value, std::string_view key);

// Typed accessors: nothing when `value` is not an object, the key is missing,
// or the member has another type.
std::optional<std::string> get_string(const Json& value, std::string_view key);
std::optional<bool> get_bool(const Json& value, std::string_view key);
// Integers only: a number written with a fraction or an exponent ("2.0", "1e3")
// is not an integer, even when its value is whole. Nothing when out of range
// for the type.
std::optional<std::int64_t> get_i64(const Json& value, std::string_view key);
std::optional<std::uint64_t> get_u64(const Json& value, std::string_view key);
// Any number.
std::optional<double> get_f64(const Json& value, std::string_view key);
const Json* get_object(const Json& value, std::string_view key);
const Json* get_array(const Json& value, std::string_view key);

// Compact serialisation; invalid UTF-8 in strings is replaced by U+FFFD.
std::string dump(const Json& value);
std::string dump(const OrderedJson& value);

}  // namespace j4::core::json
