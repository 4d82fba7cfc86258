#include "portable/presence_system.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/util/unique_fd.hpp"
#include "testing/hang_bound.hpp"
#include "testing/presence_service_fake.hpp"
#include "testing/private_bus.hpp"
#include "testing/temp_dir.hpp"
#include "testing/x_input.hpp"

namespace j4::portable {
namespace {

using j4::testing::PresenceService;
using j4::testing::PresenceServiceFake;
using j4::testing::PrivateBus;
using namespace std::chrono_literals;

// A display that is not there: its socket does not exist.
constexpr const char* kNoDisplay = "unix:65000";

// A session bus and a system bus of this test's own, so that fakes with the
// services' fixed names meet no other test's.
class SystemPresenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    session_bus = PrivateBus::start(why);
    ASSERT_NE(session_bus, nullptr) << why;
    system_bus = PrivateBus::start(why);
    ASSERT_NE(system_bus, nullptr) << why;
  }

  std::unique_ptr<PrivateBus> session_bus;
  std::unique_ptr<PrivateBus> system_bus;

  PresenceEnvironment environment(
      std::optional<std::string> display = kNoDisplay,
      // The fakes answer at once, but a busy machine running the race checks
      // can take far longer than the product's few hundred ms to get an answer
      // across: the tests of what the answers mean wait as long as that takes.
      std::chrono::milliseconds call_timeout = j4::testing::kHangBound) const {
    return {{session_bus->address(), system_bus->address()}, std::move(display), call_timeout};
  }
  std::unique_ptr<PresenceSource> source(std::optional<std::string> display = kNoDisplay) const {
    return make_system_presence_source(environment(std::move(display)));
  }
};

TEST(PresenceEnvironment, TheCallTimeOutVariableOnlyEverLengthensTheBound) {
  const struct {
    std::optional<std::string> value;
    std::chrono::milliseconds expected;
  } cases[] = {
      {std::nullopt, kPresenceCallTimeout},
      {"60000", 60000ms},
      {"301", 301ms},
      {"100", kPresenceCallTimeout},  // never shorter
      {"0", kPresenceCallTimeout},
      {"", kPresenceCallTimeout},
      {"5s", kPresenceCallTimeout},
      {"-5", kPresenceCallTimeout},
      {"99999999999", kPresenceCallTimeout},  // past 32 bits
  };
  for (const auto& c : cases) {
    const auto env = presence_environment([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == kPresenceTimeoutVariable) return c.value;
      return std::nullopt;
    });
    EXPECT_EQ(env.call_timeout, c.expected) << c.value.value_or("(unset)");
  }
}

TEST_F(SystemPresenceTest, WithNothingToAskTheUserIsAbsent) {
  auto presence = source();
  EXPECT_EQ(presence->locked(), std::nullopt);
  EXPECT_EQ(presence->idle_ms(), std::nullopt);
  EXPECT_FALSE(user_present(*presence));

  auto no_buses = make_system_presence_source({{std::nullopt, std::nullopt}, std::nullopt});
  EXPECT_FALSE(user_present(*no_buses));
  auto missing = make_system_presence_source(
      {{"unix:path=/nonexistent/j4-bus", "unix:path=/nonexistent/j4-bus"}, std::nullopt});
  EXPECT_EQ(missing->locked(), std::nullopt);
}

// A socket that takes the connection and never says a word: the connect
// gives up after its time-out.
TEST(SystemPresence, ABusThatNeverAnswersIsBounded) {
  j4::testing::TempDir dir("j4-mute-bus-");
  const std::string path = (dir.path() / "bus").string();
  core::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);

  auto presence =
      make_system_presence_source({{"unix:path=" + path, "unix:path=" + path}, std::nullopt});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(presence->locked(), std::nullopt);
  EXPECT_EQ(presence->idle_ms(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(SystemPresenceTest, AnyLockSourceSayingLockedCounts) {
  PresenceServiceFake logind(system_bus->address(), {PresenceService::Logind});
  PresenceServiceFake savers(session_bus->address(), {PresenceService::FreedesktopScreenSaver,
                                                      PresenceService::GnomeScreenSaver,
                                                      PresenceService::MutterIdleMonitor});
  auto presence = source();
  EXPECT_EQ(presence->locked(), false);
  EXPECT_TRUE(user_present(*presence));

  for (const PresenceService service :
       {PresenceService::Logind, PresenceService::FreedesktopScreenSaver,
        PresenceService::GnomeScreenSaver}) {
    PresenceServiceFake& fake = service == PresenceService::Logind ? logind : savers;
    fake.set_locked(service, true);
    EXPECT_EQ(presence->locked(), true) << static_cast<int>(service);
    EXPECT_FALSE(user_present(*presence)) << static_cast<int>(service);
    fake.set_locked(service, false);
  }
  EXPECT_TRUE(user_present(*presence));
}

TEST_F(SystemPresenceTest, OneAnsweringLockSourceReadsTheLockButAloneLeavesTheUserAbsent) {
  PresenceServiceFake saver(session_bus->address(), {PresenceService::GnomeScreenSaver});
  auto presence = source();
  EXPECT_EQ(presence->locked(), false);
  // No idle time anywhere (no idle service, no display): absent all the same.
  EXPECT_EQ(presence->idle_ms(), std::nullopt);
  EXPECT_FALSE(user_present(*presence));
  saver.set_locked(PresenceService::GnomeScreenSaver, true);
  EXPECT_EQ(presence->locked(), true);
  EXPECT_FALSE(user_present(*presence));
}

TEST_F(SystemPresenceTest, TheIdleMonitorGivesTheIdleTimeOfAnUnlockedSession) {
  PresenceServiceFake monitor(session_bus->address(), {PresenceService::MutterIdleMonitor});
  auto presence = source();
  // An idle time without any lock reading: absent.
  EXPECT_EQ(presence->locked(), std::nullopt);
  EXPECT_EQ(presence->idle_ms(), 0u);
  EXPECT_FALSE(user_present(*presence));

  PresenceServiceFake saver(session_bus->address(), {PresenceService::GnomeScreenSaver});
  monitor.set_idle_ms(299'999);
  EXPECT_EQ(presence->idle_ms(), 299'999u);
  EXPECT_TRUE(user_present(*presence));
  monitor.set_idle_ms(300'000);
  EXPECT_FALSE(user_present(*presence));
}

// The last idle source, for desktops without the monitor and without an X
// server to ask.
TEST_F(SystemPresenceTest, WithoutTheMonitorOrADisplayTheScreenSaverGivesTheIdleTime) {
  PresenceServiceFake saver(session_bus->address(), {PresenceService::FreedesktopScreenSaver});
  auto presence = source();
  EXPECT_EQ(presence->locked(), false);
  saver.set_session_idle_ms(299'999);
  EXPECT_EQ(presence->idle_ms(), 299'999u);
  EXPECT_TRUE(user_present(*presence));
  saver.set_session_idle_ms(300'000);
  EXPECT_FALSE(user_present(*presence));

  // Refused, as KDE's screen locker refuses it on Wayland: no idle time.
  saver.refuse_session_idle(true);
  EXPECT_EQ(presence->idle_ms(), std::nullopt);
  EXPECT_FALSE(user_present(*presence));
  saver.refuse_session_idle(false);

  // The monitor, where it answers, goes first.
  saver.set_session_idle_ms(0);
  PresenceServiceFake monitor(session_bus->address(), {PresenceService::MutterIdleMonitor});
  monitor.set_idle_ms(300'000);
  EXPECT_EQ(presence->idle_ms(), 300'000u);
  EXPECT_FALSE(user_present(*presence));
}

// The test of the bound itself: a bound long enough that the connection is
// made on a busy machine, so that both questions reach the held service.
TEST_F(SystemPresenceTest, AServiceThatNeverAnswersIsBounded) {
  constexpr auto kBound = 3s;
  PresenceServiceFake saver(session_bus->address(), {PresenceService::FreedesktopScreenSaver,
                                                     PresenceService::MutterIdleMonitor});
  saver.hold_calls(true);
  auto presence = make_system_presence_source(environment(kNoDisplay, kBound));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(presence->locked(), std::nullopt);
  EXPECT_EQ(presence->idle_ms(), std::nullopt);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // GetActive, the monitor's GetIdletime, GetSessionIdleTime.
  EXPECT_GE(saver.calls(), 3u);
  // Each of the three held calls was waited out, and not much longer.
  EXPECT_GE(elapsed, 3 * kBound);
  EXPECT_LT(elapsed, 3 * kBound + 20s);
}

TEST_F(SystemPresenceTest, AServiceThatComesBackIsAskedAgain) {
  auto presence = source();
  {
    PresenceServiceFake saver(session_bus->address(), {PresenceService::GnomeScreenSaver});
    EXPECT_EQ(presence->locked(), false);
  }
  EXPECT_EQ(presence->locked(), std::nullopt);
  PresenceServiceFake again(session_bus->address(), {PresenceService::GnomeScreenSaver});
  again.set_locked(PresenceService::GnomeScreenSaver, true);
  EXPECT_EQ(presence->locked(), true);
}

// The X server's idle time, when no idle monitor answers, comes from the
// test session's display; pointer motion sent through XTEST resets it. A
// screen saver's session idle time of a constant 0, as services answer it that
// only hold inhibitions, does not hide the server's.
TEST_F(SystemPresenceTest, WithoutTheIdleMonitorTheXServerGivesTheIdleTime) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "the test session provides a display";
  PresenceServiceFake saver(session_bus->address(), {PresenceService::FreedesktopScreenSaver});
  saver.set_session_idle_ms(0);
  auto presence = source(std::string(display));
  ASSERT_TRUE(j4::testing::move_pointer(display));
  std::optional<std::uint64_t> before;
  // Other tests may move the pointer too; they only make the idle time shorter.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    before = presence->idle_ms();
    ASSERT_TRUE(before.has_value());
    if (*before >= 1500) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(before.value_or(0), 1500u);
  ASSERT_TRUE(j4::testing::move_pointer(display));
  const auto after = presence->idle_ms();
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after, *before);
  // Unlocked and just moved: present.
  EXPECT_EQ(presence->locked(), false);
  EXPECT_TRUE(user_present(*presence));
}

}  // namespace
}  // namespace j4::portable
