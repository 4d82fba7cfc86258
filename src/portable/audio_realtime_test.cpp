/*
 * Tests the real-time routes. It checks make_thread_realtime's fallback order using recording fake
 * routes, its RLIMIT_RTTIME cap, the kernel route's policy, and the service route against a fake
 * service on a private D-Bus. Anything that changes scheduling runs through on_fresh_thread, so
 * the gtest thread keeps its own policy.
 */
#include "portable/audio_realtime.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/private_bus.hpp"
#include "testing/realtime_service_fake.hpp"

namespace j4::portable {
namespace {

using j4::testing::PrivateBus;
using j4::testing::RealtimeServiceFake;

// Runs `body` on a thread of its own, so that no test thread keeps what it
// was given.
template <typename Body>
void on_fresh_thread(Body body) {
  // The thread is joined before returning, so the caller may read whatever the body wrote through
  // its references.
  std::thread thread(body);
  thread.join();
}

TEST(MakeThreadRealtime, TakesTheFirstRouteThatGrantsIt) {
  const struct {
    const char* name;
    bool kernel_grants;
    bool service_grants;
    RealtimeGrant expected;
    bool service_asked;
  } cases[] = {
      {"kernel", true, true, RealtimeGrant::Kernel, false},
      {"service", false, true, RealtimeGrant::Service, true},
      {"neither", false, false, RealtimeGrant::Refused, true},
  };
  // In every case the kernel route is asked exactly once. The service is asked only after the
  // kernel refuses: the "kernel" case grants at once and leaves service_asked empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> kernel_asked;
    std::vector<std::pair<pid_t, int>> service_asked;
    RealtimeRoutes routes;
    routes.kernel = [&](int priority) {
      kernel_asked.push_back(priority);
      return c.kernel_grants;
    };
    routes.service = [&](pid_t tid, int priority) {
      service_asked.emplace_back(tid, priority);
      return c.service_grants;
    };
    std::optional<RealtimeGrant> grant;
    pid_t tid = 0;
    // tid is read on the same thread that calls make_thread_realtime, so it must equal the tid the
    // service route received.
    on_fresh_thread([&] {
      tid = gettid();
      grant = make_thread_realtime(routes);
    });
    EXPECT_EQ(grant, c.expected);
    EXPECT_EQ(kernel_asked, std::vector<int>{kAudioThreadPriority});
    if (c.service_asked) {
      // The service is told which thread: the caller's own.
      EXPECT_EQ(service_asked, (std::vector<std::pair<pid_t, int>>{{tid, kAudioThreadPriority}}));
    } else {
      EXPECT_TRUE(service_asked.empty());
    }
  }
  // Routes with neither function set are both skipped, so the result is Refused.
  EXPECT_EQ(make_thread_realtime(RealtimeRoutes{}), RealtimeGrant::Refused);
}

// The service grants only to a process that bounds its real-time threads'
// CPU time; a runaway real-time thread is then stopped by the kernel.
TEST(MakeThreadRealtime, BoundsTheCpuTimeOfRealtimeThreadsFirst) {
  // RLIMIT_RTTIME belongs to the whole process, so it can be read back on the test thread after
  // the fresh thread has ended.
  on_fresh_thread([] { make_thread_realtime(RealtimeRoutes{}); });
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
  EXPECT_LE(limit.rlim_cur, static_cast<rlim_t>(kRealtimeCpuLimitMicros));
  EXPECT_LE(limit.rlim_max, static_cast<rlim_t>(kRealtimeCpuLimitMicros));
}

TEST(RealtimeKernelRoute, GivesTheCallingThreadRoundRobinThatChildrenDoNotInherit) {
  const RealtimeRoutes routes = system_realtime_routes(std::nullopt);
  const int own_policy = sched_getscheduler(0);
  bool granted = false;
  int error = 0;
  int policy = -1;
  sched_param param{};
  on_fresh_thread([&] {
    granted = routes.kernel(kAudioThreadPriority);
    // errno is captured straight after the call, before sched_getscheduler can overwrite it.
    error = errno;
    policy = sched_getscheduler(0);
    sched_getparam(0, &param);
  });
  // An unprivileged user gets EPERM or EACCES, and the test is skipped rather than failed.
  if (!granted && (error == EPERM || error == EACCES)) {
    GTEST_SKIP() << "this user may not set real-time scheduling";
  }
  ASSERT_TRUE(granted) << error;
  // sched_getscheduler reports the reset-on-fork flag ORed into the policy, so the expected value
  // includes it.
  EXPECT_EQ(policy, SCHED_RR | SCHED_RESET_ON_FORK);
  EXPECT_EQ(param.sched_priority, kAudioThreadPriority);
  // The test's own thread is untouched.
  EXPECT_EQ(sched_getscheduler(0), own_policy);
}

class RealtimeServiceRoute : public ::testing::Test {
 protected:
  // Each test gets a bus of its own; start reports why in `why` when it returns null.
  void SetUp() override {
    std::string why;
    bus_ = PrivateBus::start(why);
    ASSERT_NE(bus_, nullptr) << why;
  }
  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(RealtimeServiceRoute, AsksTheServiceForTheThreadAndPriority) {
  RealtimeServiceFake service(bus_->address());
  ASSERT_TRUE(service.start());
  const RealtimeRoutes routes = system_realtime_routes(bus_->address());
  // 4242 need not name a real thread: the test only reads back what the fake service was sent.
  EXPECT_TRUE(routes.service(4242, kAudioThreadPriority));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].thread, 4242u);
  EXPECT_EQ(requests[0].priority, static_cast<std::uint32_t>(kAudioThreadPriority));

  // After refuse() the call still reaches the service but fails, so the request count rises to 2.
  service.refuse();
  EXPECT_FALSE(routes.service(4242, kAudioThreadPriority));
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(RealtimeServiceRoute, WithoutTheServiceOrABusItIsRefused) {
  // These are three refusals: a bus with no service on it, no bus address at all, and a socket
  // path that does not exist in the bus's directory.
  EXPECT_FALSE(system_realtime_routes(bus_->address()).service(4242, kAudioThreadPriority));
  EXPECT_FALSE(system_realtime_routes(std::nullopt).service(4242, kAudioThreadPriority));
  EXPECT_FALSE(system_realtime_routes("unix:path=" + bus_->dir().path().string() + "/none")
                   .service(4242, kAudioThreadPriority));
}

}  // namespace
}  // namespace j4::portable
