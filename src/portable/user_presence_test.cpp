/*
 * Tests the presence table, the order in which user_present reads its source, and the D-Bus
 * address filters. usable_bus_address keeps the first usable entry of an address list;
 * bus_addresses_from_env finds the session and system addresses through an injected environment
 * lookup.
 */
#include "portable/user_presence.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "portable/dbus_link.hpp"

namespace j4::portable {
namespace {

TEST(PresenceVerdict, OnlyAnUnlockedSessionWithRecentInputIsPresent) {
  struct Case {
    std::optional<bool> locked;
    std::optional<std::uint64_t> idle;
    bool present;
  };
  // The boundary sits at kIdleLimitMs: 299999 is present and 300000 is absent.
  const Case cases[] = {
      {false, 0, true},
      {false, 299'999, true},
      {false, 300'000, false},
      {true, 0, false},
      {true, std::nullopt, false},
      // A reading that cannot be taken counts as absent, whatever the other says.
      {std::nullopt, 0, false},
      {std::nullopt, 300'000, false},
      {false, std::nullopt, false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(presence_verdict(c.locked, c.idle), c.present)
        << (c.locked ? (*c.locked ? "locked" : "unlocked") : "lock unknown") << ", idle "
        << (c.idle ? std::to_string(*c.idle) : "unknown");
  }
}

// Fixed readings; it counts idle reads so that skipping them can be checked.
class ScriptedPresence final : public PresenceSource {
 public:
  ScriptedPresence(std::optional<bool> locked, std::optional<std::uint64_t> idle)
      : locked_(locked), idle_(idle) {}
  std::optional<bool> locked() override { return locked_; }
  std::optional<std::uint64_t> idle_ms() override {
    ++idle_reads;
    return idle_;
  }
  int idle_reads = 0;

 private:
  std::optional<bool> locked_;
  std::optional<std::uint64_t> idle_;
};

TEST(UserPresent, OnlyAnUnlockedSessionIsAskedForItsIdleTime) {
  // A locked or unreadable lock decides alone: the idle time is never read.
  ScriptedPresence locked(true, 0);
  EXPECT_FALSE(user_present(locked));
  EXPECT_EQ(locked.idle_reads, 0);
  ScriptedPresence lock_unknown(std::nullopt, 10);
  EXPECT_FALSE(user_present(lock_unknown));
  EXPECT_EQ(lock_unknown.idle_reads, 0);
  // Unlocked, so the idle time is read once, and 300000 is over the limit.
  ScriptedPresence idle(false, 300'000);
  EXPECT_FALSE(user_present(idle));
  EXPECT_EQ(idle.idle_reads, 1);
  ScriptedPresence idle_unknown(false, std::nullopt);
  EXPECT_FALSE(user_present(idle_unknown));
  ScriptedPresence here(false, 10);
  EXPECT_TRUE(user_present(here));
}

TEST(BusAddresses, NeverOneThatWouldStartABus) {
  EXPECT_EQ(usable_bus_address("unix:path=/run/user/1/bus"), "unix:path=/run/user/1/bus");
  EXPECT_EQ(usable_bus_address("autolaunch:"), std::nullopt);
  EXPECT_EQ(usable_bus_address("disabled:"), std::nullopt);
  // The autolaunch entry is skipped and the next one is kept; the empty trailing entry is ignored,
  // and a list of only empty entries gives none.
  EXPECT_EQ(usable_bus_address("autolaunch:scope=x;unix:path=/b;"), "unix:path=/b");
  EXPECT_EQ(usable_bus_address(";;"), std::nullopt);

  // Builds an environment lookup from a map; a name that is not in it reads as unset.
  const auto from = [](std::map<std::string, std::string> vars) {
    return bus_addresses_from_env([vars](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    });
  };
  const BusAddresses set = from(
      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/s"}, {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/y"}});
  EXPECT_EQ(set.session, "unix:path=/s");
  EXPECT_EQ(set.system, "unix:path=/y");
  // No session bus to be found: none, rather than one that GLib would start.
  const BusAddresses unset = from({{"XDG_RUNTIME_DIR", "/nonexistent-runtime"}});
  EXPECT_EQ(unset.session, std::nullopt);
  EXPECT_EQ(unset.system, "unix:path=/var/run/dbus/system_bus_socket");
  EXPECT_EQ(from({{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}}).session, std::nullopt);
}

}  // namespace
}  // namespace j4::portable
