/*
 * Reads single keys out of the portable state JSON, each reader falling back to a fixed default
 * when its key is missing or has another type. The two constructors build the minimal idle and
 * closed state objects.
 */
#include "portable/portable_state.hpp"

#include <algorithm>

namespace j4::portable {

namespace json = core::json;

PortableState idle_portable_state() { return PortableState{{"state", "idle"}}; }

PortableState closed_portable_state() { return PortableState{{"state", "closed"}}; }

std::string state_name(const PortableState& state) {
  return json::get_string(state, "state").value_or("idle");
}

std::string request_id_text(const PortableState& state) {
  return json::get_string(state, "requestId").value_or("");
}

// Unlike request_id_text, keeps an id of any type, such as the number 7, as it is. When
// json::member finds no such key, the result is JSON null.
json::Json request_id_value(const PortableState& state) {
  const json::Json* value = json::member(state, "requestId");
  return value != nullptr ? *value : json::Json(nullptr);
}

std::string mode_text(const PortableState& state) {
  return json::get_string(state, "mode").value_or("off");
}

std::int64_t session_allowance_ms(const PortableState& state) {
  // get_u64 takes integers only: 2.5 and 2.0 alike count as no allowance.
  const auto remaining = json::get_u64(state, "remainingMs");
  // The cap is applied in uint64 before the cast, so the result always fits int64: 61000 gives
  // 45000, and 30000 stays 30000.
  if (!remaining) return 0;
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(*remaining, static_cast<std::uint64_t>(kSessionAllowanceCapMs)));
}

}  // namespace j4::portable
