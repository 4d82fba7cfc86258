#pragma once
// The portable session state: the JSON object that every successful call to
// the portable endpoint returns, kept as it came by each worker.
//
//   {"state": "active", "requestId": "r-1", "mode": "receive", "remainingMs": 61000,
//    "allowReceive": true, "allowTransmit": false, "label": "Desk console",
//    "publicKey": "ed25519:...", "consoleId": "c-1"}
//
// "state" is "idle", "pending", "approved" or "active"; "closed" is never sent
// by the service and is set by a worker after it stopped a request itself.
// Every key may be missing or of another type: the readers below say what
// each case counts as.

#include <cstdint>
#include <string>

#include "core/util/json.hpp"

namespace j4::portable {

using PortableState = core::json::Json;

// {"state": "idle"}: what each worker and screen begins with.
PortableState idle_portable_state();
// {"state": "closed"}.
PortableState closed_portable_state();

// "state" when it is a text, else "idle".
std::string state_name(const PortableState& state);

// "requestId" when it is a text, else the empty text.
std::string request_id_text(const PortableState& state);

// A copy of the "requestId" value as it is (any type), or null when missing:
// what a "stop" names.
core::json::Json request_id_value(const PortableState& state);

// "mode" when it is a text, else "off".
std::string mode_text(const PortableState& state);

// How long the state lets a session run: "remainingMs" when it is a
// non-negative integer, capped at 45000; 0 for a missing, negative,
// fractional or non-numeric value.
std::int64_t session_allowance_ms(const PortableState& state);

// The most of "remainingMs" a worker grants a session before it must see the
// state again.
inline constexpr std::int64_t kSessionAllowanceCapMs = 45'000;

}  // namespace j4::portable
