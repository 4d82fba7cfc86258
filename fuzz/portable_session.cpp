// The portable endpoint's replies and what the workers make of them. A reply
// of a 2xx status is its JSON; any other fails with the body's "error" text or
// "portable_request_failed", and a body that is not JSON with "invalid_json".
// The state readers fall back to their defaults and keep the allowance within
// 0 to 45 s. The session rules, on any state and any turn: every running
// session is either kept or stopped, a session is kept or started only when
// nothing was closed and the generation stayed, only for an "active" state and
// with the state's own request id and mode, and a request is stopped at the
// service exactly when the local state closes.

#include <fuzzer/FuzzedDataProvider.h>

#include "core/util/json.hpp"
#include "fuzz_check.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"
#include "portable/session_rules.hpp"

namespace {

namespace json = j4::core::json;
namespace portable = j4::portable;

void check_readers(const portable::PortableState& state) {
  const auto text_or = [&](std::string_view key, std::string fallback) {
    const json::Json* value = json::member(state, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
  };
  FUZZ_CHECK(portable::state_name(state) == text_or("state", "idle"));
  FUZZ_CHECK(portable::request_id_text(state) == text_or("requestId", ""));
  FUZZ_CHECK(portable::mode_text(state) == text_or("mode", "off"));
  const json::Json* id = json::member(state, "requestId");
  FUZZ_CHECK(portable::request_id_value(state) == (id != nullptr ? *id : json::Json(nullptr)));
  const std::int64_t allowance = portable::session_allowance_ms(state);
  FUZZ_CHECK(allowance >= 0 && allowance <= portable::kSessionAllowanceCapMs);
  const json::Json* remaining = json::member(state, "remainingMs");
  if (allowance > 0) FUZZ_CHECK(remaining != nullptr && remaining->is_number_integer());
}

void check_plan(const portable::PortableState& state, const portable::SessionTurn& turn) {
  const portable::SessionPlan plan = portable::plan_session(state, turn);
  const std::string name = portable::state_name(state);

  FUZZ_CHECK(plan.post_stop == plan.close_state);
  if (plan.post_stop) {
    if (turn.role == portable::SessionRole::Host) {
      FUZZ_CHECK(name == "active" || name == "approved");
    } else {
      FUZZ_CHECK(name == "active");
    }
  }
  if (turn.role == portable::SessionRole::Host && !turn.accepted &&
      (name == "active" || name == "approved")) {
    FUZZ_CHECK(plan.post_stop);
  }

  FUZZ_CHECK(!(plan.keep_session && plan.start));
  FUZZ_CHECK(!plan.stop_session || turn.session.has_value());
  FUZZ_CHECK(plan.keep_session != plan.stop_session || !turn.session);
  if (plan.keep_session || plan.start) {
    FUZZ_CHECK(!plan.close_state && !turn.generation_changed && name == "active");
    FUZZ_CHECK(plan.allowance_ms == portable::session_allowance_ms(state));
  } else {
    FUZZ_CHECK(plan.allowance_ms == 0);
  }
  const portable::SessionKey wanted{portable::request_id_text(state), portable::mode_text(state)};
  if (plan.keep_session) {
    FUZZ_CHECK(!turn.session->stopped && turn.session->key == wanted);
  }
  if (plan.start) FUZZ_CHECK(*plan.start == wanted);
  // The desktop's approval is only ever forgotten here.
  FUZZ_CHECK(turn.role != portable::SessionRole::Host ||
             plan.acceptance != portable::Acceptance::Remember);
}

portable::SessionTurn any_turn(FuzzedDataProvider& input) {
  portable::SessionTurn turn;
  turn.role = input.ConsumeBool() ? portable::SessionRole::Host : portable::SessionRole::Console;
  if (input.ConsumeBool()) {
    turn.session = portable::RunningSession{
        {input.PickValueInArray<const char*>({"", "r-1", "r-2"}),
         input.PickValueInArray<const char*>({"off", "receive", "transmit"})},
        input.ConsumeBool()};
  }
  turn.accepted = input.ConsumeBool();
  turn.generation_changed = input.ConsumeBool();
  return turn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The turn and status from the input's end, the body from the rest.
  const portable::SessionTurn turn = any_turn(input);
  const long status = input.ConsumeBool() ? 200 : input.ConsumeIntegralInRange<long>(100, 599);
  const std::string body = input.ConsumeRemainingBytesAsString();

  const auto parsed = json::parse_strict(body);
  const auto reply = portable::read_portable_reply(status, body);
  if (!parsed) {
    FUZZ_CHECK(!reply && reply.error().code_text() == "invalid_json");
    return 0;
  }
  if (status >= 200 && status <= 299) {
    FUZZ_CHECK(reply && *reply == *parsed);
  } else {
    FUZZ_CHECK(!reply && reply.error().has_code());
    const auto error = json::get_string(*parsed, "error");
    FUZZ_CHECK(reply.error().code_text() == error.value_or("portable_request_failed"));
  }
  check_readers(*parsed);
  check_plan(*parsed, turn);
  return 0;
}
