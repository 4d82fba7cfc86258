/*
 * Parses text into an nlohmann tree through read_json and gives typed lookups of object members
 * that return nothing rather than throw on a wrong type, plus compact dumps. Every accessor goes
 * through member, which yields nullptr for a non-object or a missing key, and then checks the
 * member's type before reading it by reference. The integer accessors reconcile nlohmann's two
 * integer storages, unsigned and signed, by range checks in each direction.
 */
#include "core/util/json.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "core/util/json_reader.hpp"

namespace j4::core::json {

Result<Json> parse_strict(std::string_view text) {
  Json value;
  // The tree is built inside the callback, from the root the reader hands over; when the read
  // fails, `value` is dropped and only the reader's error is returned.
  auto read = read_json(text, [&](JsonValue& root) { value = root.tree(); });
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> get_string(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get_ref<const std::string&>();
}

std::optional<bool> get_bool(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get_ref<const bool&>();
}

// A parsed non-negative integer is stored unsigned and a negative one signed;
// a value built in code may be either, so both are checked.
std::optional<std::int64_t> get_i64(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_number_unsigned()) {
    const auto u = m->get_ref<const Json::number_unsigned_t&>();
    // A stored unsigned above the int64 maximum gives nothing: 9223372036854775808 (2^63) is one
    // past 9223372036854775807.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (m->is_number_integer()) return m->get_ref<const Json::number_integer_t&>();
  return std::nullopt;
}

std::optional<std::uint64_t> get_u64(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_number_unsigned()) return m->get_ref<const Json::number_unsigned_t&>();
  if (m->is_number_integer()) {
    const auto i = m->get_ref<const Json::number_integer_t&>();
    // A signed value below zero has no uint64 form: -1 gives nothing, while 0 stored signed (as
    // "-0" parses) gives 0.
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> get_f64(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_number()) return std::nullopt;
  // Integer storage is converted too, with rounding: 18446744073709551615 reads as
  // 18446744073709551616.0.
  return m->get<double>();
}

const Json* get_object(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

const Json* get_array(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

std::string dump(const Json& value) {
  // An indent of -1 writes everything on one line, and ensure_ascii false leaves non-ASCII UTF-8
  // as it is rather than escaping it.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace j4::core::json
