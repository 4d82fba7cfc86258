/*
 * Decides, from the portable state and one turn's facts, whether to close the request, what to do
 * with the acceptance mark, and whether to keep, stop or start a media session. The acceptance
 * rules of each role run first. A close overrides wanting, and a generation change stops any
 * session without starting one.
 */
#include "portable/session_rules.hpp"

namespace j4::portable {
namespace {

SessionKey wanted_key(const PortableState& state) {
  return {request_id_text(state), mode_text(state)};
}

bool wanted(const PortableState& state) {
  if (state_name(state) != "active") return false;
  const auto mode = core::json::get_string(state, "mode");
  return !mode || *mode != "off";
}

// Stopping the request at the service and closing the local state.
void close_request(SessionPlan& plan, const SessionTurn& turn) {
  plan.post_stop = true;
  plan.close_state = true;
  if (turn.session) plan.stop_session = true;
}

// Rule 2: the link of a session still reported active has ended.
bool link_ended(const PortableState& state, const SessionTurn& turn) {
  if (!turn.session || !turn.session->stopped) return false;
  const SessionKey key = wanted_key(state);
  if (key.mode != turn.session->key.mode) return false;
  // The mode must match for both roles, but only the host also compares the request id.
  return turn.role == SessionRole::Console || key.request_id == turn.session->key.request_id;
}

// Rules 1 and 2 of the desktop. True when the request was closed.
bool host_acceptance(const PortableState& state, const SessionTurn& turn, SessionPlan& plan) {
  const std::string name = state_name(state);
  // The host closes an active or approved request that it has not accepted.
  if ((name == "active" || name == "approved") && !turn.accepted) {
    close_request(plan, turn);
    return true;
  }
  if (name == "active" && link_ended(state, turn)) {
    close_request(plan, turn);
    plan.acceptance = Acceptance::Forget;
    return true;
  }
  return false;
}

// The console's counterpart: ended link, then not redeemed, then the mark.
bool console_acceptance(const PortableState& state, const SessionTurn& turn, SessionPlan& plan) {
  const bool active = state_name(state) == "active";
  const bool accepted = active && turn.accepted;
  if (link_ended(state, turn)) {
    plan.acceptance = Acceptance::Forget;
    // When the state is not active the mark is forgotten, but nothing is closed.
    if (!active) return false;
    close_request(plan, turn);
    return true;
  }
  if (active && !accepted) {
    close_request(plan, turn);
    plan.acceptance = Acceptance::Forget;
    return true;
  }
  // Reached either active and accepted, or not active: only the first remembers the mark.
  plan.acceptance = accepted ? Acceptance::Remember : Acceptance::Forget;
  return false;
}

}  // namespace

bool host_accepts(const PortableState& state, const std::string& approved_request) {
  if (approved_request.empty()) return false;
  return core::json::get_string(state, "requestId") == approved_request;
}

SessionPlan plan_session(const PortableState& state, const SessionTurn& turn) {
  SessionPlan plan;
  const bool closed = turn.role == SessionRole::Host ? host_acceptance(state, turn, plan)
                                                     : console_acceptance(state, turn, plan);
  // Once closed, the state is {"state": "closed"}: nothing is wanted.
  const bool is_wanted = !closed && wanted(state);

  // The close and acceptance decided above still stand in the returned plan.
  if (turn.generation_changed) {
    if (turn.session) plan.stop_session = true;
    return plan;
  }
  const SessionKey key = wanted_key(state);
  // Keep only when still wanted, not stopped, and with request id and mode unchanged; any
  // difference stops the session and starts it anew.
  if (turn.session && is_wanted && !turn.session->stopped && turn.session->key == key) {
    plan.keep_session = true;
    plan.allowance_ms = session_allowance_ms(state);
    return plan;
  }
  if (turn.session) plan.stop_session = true;
  if (is_wanted) {
    plan.start = key;
    plan.allowance_ms = session_allowance_ms(state);
  }
  return plan;
}

}  // namespace j4::portable
