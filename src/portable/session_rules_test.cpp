/*
 * Table-driven tests of plan_session and host_accepts. Small builders make a JSON session state
 * and the expected SessionPlan, and check feeds each row to plan_session with its role, running
 * session, acceptance and generation flag. The desktop and console tables cover starting, keeping,
 * replacing and ending a session, closing an unaccepted request, ended links and generation
 * changes. A third test traces how "remainingMs" becomes the allowance, and a fourth checks the
 * desktop's acceptance.
 */
#include "portable/session_rules.hpp"

#include <gtest/gtest.h>

namespace j4::portable {
namespace {

using core::json::Json;

// An "active" state; a null mode or remaining leaves that key out, so active("r-1", nullptr) has
// no "mode" key. The default remaining of 120000 ms is above the 45000 cap, which is why most rows
// expect an allowance of 45000.
Json active(const char* request_id, Json mode, Json remaining = 120'000) {
  Json state = {{"state", "active"}, {"requestId", request_id}};
  if (!mode.is_null()) state["mode"] = std::move(mode);
  if (!remaining.is_null()) state["remainingMs"] = std::move(remaining);
  return state;
}

RunningSession running(const char* request_id, const char* mode, bool stopped = false) {
  return {{request_id, mode}, stopped};
}

// Expected plan for a new session; stop_running marks a replacement, where the running session is
// stopped first. Every other field keeps its SessionPlan default: nothing posted, no close,
// acceptance Keep.
SessionPlan starting(const char* request_id, const char* mode, std::int64_t allowance,
                     bool stop_running = false) {
  SessionPlan plan;
  plan.stop_session = stop_running;
  plan.start = SessionKey{request_id, mode};
  plan.allowance_ms = allowance;
  return plan;
}

// Expected plan for a session that runs on, with only its deadline moved by the allowance.
SessionPlan keeping(std::int64_t allowance) {
  SessionPlan plan;
  plan.keep_session = true;
  plan.allowance_ms = allowance;
  return plan;
}

// Expected plan where the running session only stops: no start and an allowance of 0.
SessionPlan stopping() {
  SessionPlan plan;
  plan.stop_session = true;
  return plan;
}

// Expected plan for rules 1 and 2: the stop is posted and the state closed; stop_running says
// whether a running session exists to stop as well.
SessionPlan closing(bool stop_running, Acceptance acceptance = Acceptance::Keep) {
  SessionPlan plan;
  plan.post_stop = true;
  plan.close_state = true;
  plan.stop_session = stop_running;
  plan.acceptance = acceptance;
  return plan;
}

// One table row; an empty session means nothing is running.
struct RuleCase {
  const char* name;
  Json state;
  std::optional<RunningSession> session;
  bool accepted;
  bool generation_changed;
  SessionPlan expected;
};

// Compares the plan field by field rather than with SessionPlan's ==, so a failure names both the
// field and the row.
void check(SessionRole role, const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    const SessionPlan plan =
        plan_session(c.state, {role, c.session, c.accepted, c.generation_changed});
    EXPECT_EQ(plan.post_stop, c.expected.post_stop) << c.name;
    EXPECT_EQ(plan.close_state, c.expected.close_state) << c.name;
    EXPECT_EQ(plan.acceptance, c.expected.acceptance) << c.name;
    EXPECT_EQ(plan.stop_session, c.expected.stop_session) << c.name;
    EXPECT_EQ(plan.keep_session, c.expected.keep_session) << c.name;
    EXPECT_EQ(plan.start, c.expected.start) << c.name;
    EXPECT_EQ(plan.allowance_ms, c.expected.allowance_ms) << c.name;
  }
}

TEST(SessionRules, TheDesktopsTable) {
  // The state after approval but before activation; with accepted true it stands for host_accepts
  // holding.
  const Json approved = {{"state", "approved"}, {"requestId", "r-1"}};
  // Traced rows: a missing or number mode is still wanted, since only the text "off" is unwanted,
  // yet the new key carries "off". An ended link whose key matches the state is closed and the
  // approval forgotten, while one whose key differs is replaced. An unaccepted request is closed
  // even with a generation change, so rule 1 comes before rule 3.
  check(
      SessionRole::Host,
      {
          // Wanted: start, keep, replace, end.
          {"active starts",
           active("r-1", "receive"),
           {},
           true,
           false,
           starting("r-1", "receive", 45'000)},
          {"same request and mode keeps", active("r-1", "receive", 3'000),
           running("r-1", "receive"), true, false, keeping(3'000)},
          {"mode change replaces", active("r-1", "transmit"), running("r-1", "receive"), true,
           false, starting("r-1", "transmit", 45'000, true)},
          {"request change replaces", active("r-2", "receive"), running("r-1", "receive"), true,
           false, starting("r-2", "receive", 45'000, true)},
          {"mode off ends", active("r-1", "off"), running("r-1", "receive"), true, false,
           stopping()},
          {"no longer active ends", approved, running("r-1", "receive"), true, false, stopping()},
          {"idle with nothing running", Json{{"state", "idle"}}, {}, false, false, {}},
          {"pending is left alone",
           Json{{"state", "pending"}, {"requestId", "r-1"}},
           {},
           false,
           false,
           {}},
          {"approved and accepted waits", approved, {}, true, false, {}},
          // Substitutions: a missing or non-text mode is wanted, as "off".
          {"no mode starts an off session",
           active("r-1", nullptr),
           {},
           true,
           false,
           starting("r-1", "off", 45'000)},
          {"a number mode starts an off session",
           active("r-1", 5),
           {},
           true,
           false,
           starting("r-1", "off", 45'000)},
          // Unaccepted.
          {"unapproved active is closed", active("r-9", "receive"), running("r-9", "receive"),
           false, false, closing(true)},
          {"unapproved approved is closed", approved, {}, false, false, closing(false)},
          // Ended link.
          {"ended link is closed once", active("r-1", "receive"), running("r-1", "receive", true),
           true, false, closing(true, Acceptance::Forget)},
          {"ended off link without a mode is closed", active("r-1", nullptr),
           running("r-1", "off", true), true, false, closing(true, Acceptance::Forget)},
          {"ended link of another mode is replaced", active("r-1", "transmit"),
           running("r-1", "receive", true), true, false, starting("r-1", "transmit", 45'000, true)},
          {"ended link of another request is replaced", active("r-2", "receive"),
           running("r-1", "receive", true), true, false, starting("r-2", "receive", 45'000, true)},
          {"ended link, no longer active", approved, running("r-1", "receive", true), true, false,
           stopping()},
          // Generation.
          {"generation change ends and starts nothing", active("r-1", "receive"),
           running("r-1", "receive"), true, true, stopping()},
          {"generation change with nothing running", active("r-1", "receive"), {}, true, true, {}},
          {"generation change after an unapproved close",
           active("r-9", "receive"),
           {},
           false,
           true,
           closing(false)},
      });
}

// Here accepted stands for the redeemed mark or a Redeem this turn. The expected acceptance is
// Remember while the state is "active" and Forget otherwise.
TEST(SessionRules, TheConsolesTable) {
  const Json pending = {{"state", "pending"}, {"requestId", "r-1"}};
  // The "another request id" row would be a replacement on the desktop; the console compares only
  // the mode, so the ended link is closed.
  check(SessionRole::Console,
        {
            {"redeemed active starts",
             active("r-1", "receive"),
             {},
             true,
             false,
             [] {
               SessionPlan plan = starting("r-1", "receive", 45'000);
               // The state is "active" after a redeem, so the mark is remembered.
               plan.acceptance = Acceptance::Remember;
               return plan;
             }()},
            {"active not redeemed is closed",
             active("r-1", "receive"),
             {},
             false,
             false,
             closing(false, Acceptance::Forget)},
            {"pending clears the mark",
             pending,
             {},
             true,
             false,
             [] {
               // Pending with nothing running: nothing is posted or stopped, and only the mark is
               // cleared.
               SessionPlan plan;
               plan.acceptance = Acceptance::Forget;
               return plan;
             }()},
            // The console compares the mode only.
            {"ended link of another request id is closed", active("r-2", "receive"),
             running("r-1", "receive", true), true, false, closing(true, Acceptance::Forget)},
            {"ended link while pending clears the mark",
             Json{{"state", "pending"}, {"mode", "receive"}}, running("r-1", "receive", true), true,
             false,
             [] {
               // The state is not "active", so rule 2 does not close it; rule 6 stops the session,
               // and the mark is cleared.
               SessionPlan plan = stopping();
               plan.acceptance = Acceptance::Forget;
               return plan;
             }()},
            {"keeps a running session", active("r-1", "transmit", 20'000),
             running("r-1", "transmit"), true, false,
             [] {
               // 20000 is below the cap, so it is the allowance as given.
               SessionPlan plan = keeping(20'000);
               plan.acceptance = Acceptance::Remember;
               return plan;
             }()},
            {"generation change", active("r-1", "transmit"), running("r-1", "transmit"), true, true,
             [] {
               // Rule 3 stops the session and starts nothing, but the acceptance still follows the
               // "active" state and is remembered.
               SessionPlan plan = stopping();
               plan.acceptance = Acceptance::Remember;
               return plan;
             }()},
        });
}

// Only a non-negative integer counts, capped at 45000: 120000 gives 45000 and 3000 gives 3000. A
// negative number, 2.5, 3000.0 (a float even when whole), the text "3000", a missing key, a bool
// or an array all give 0.
TEST(SessionRules, TheDeadlineAllowanceIsCappedAndOnlyForNonNegativeIntegers) {
  struct Case {
    Json remaining;
    std::int64_t allowance;
  };
  const Case cases[] = {
      {120'000, 45'000}, {45'000, 45'000}, {3'000, 3'000},     {0, 0},
      {-5, 0},           {2.5, 0},         {3000.0, 0},        {"3000", 0},
      {nullptr, 0},      {true, 0},        {Json::array(), 0},
  };
  for (const Case& c : cases) {
    Json state = active("r-1", "receive");
    // A null case means a missing key, not a JSON null, so the 120000 that active() set is erased.
    if (c.remaining.is_null()) {
      state.erase("remainingMs");
    } else {
      state["remainingMs"] = c.remaining;
    }
    // Host role, nothing running and accepted, so rule 4 starts a new session and the allowance
    // under test is reported.
    EXPECT_EQ(plan_session(state, {SessionRole::Host, {}, true, false}).allowance_ms, c.allowance)
        << c.remaining.dump();
  }
}

TEST(SessionRules, TheDesktopAcceptsOnlyTheRequestItApproved) {
  EXPECT_TRUE(host_accepts(active("r-1", "receive"), "r-1"));
  EXPECT_FALSE(host_accepts(active("r-2", "receive"), "r-1"));
  // No approval yet: not even a request whose id is empty.
  EXPECT_FALSE(host_accepts(active("", "receive"), ""));
  // Only a text id counts, so the number 1 does not match the text "1".
  EXPECT_FALSE(host_accepts(Json{{"state", "active"}, {"requestId", 1}}, "1"));
}

}  // namespace
}  // namespace j4::portable
