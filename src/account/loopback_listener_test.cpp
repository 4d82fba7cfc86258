#include "account/loopback_listener.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "account/login_log.hpp"
#include "testing/hang_bound.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/loopback_socket.hpp"
#include "testing/recording_logger.hpp"

namespace j4::account {
namespace {

using namespace std::chrono_literals;

using j4::testing::kHangBound;
const CallbackPages kListenerPages{"accepted page", "rejected page"};

// A connection budget that only bounds a hang, where a test does not measure it.
constexpr std::chrono::milliseconds kAmpleBudget = kHangBound;

// An owner lookup that names this process's user for every socket.
SocketOwner this_user(const sockaddr_in&, const sockaddr_in&) {
  return SocketOwner::found(::getuid());
}

CallbackWait wait_with(core::StopSignal& cancel, const core::Clock& clock, SocketOwnerLookup owner,
                       std::chrono::milliseconds budget, uid_t own_uid) {
  return CallbackWait{.state = "the-state",
                      .pages = kListenerPages,
                      .clock = clock,
                      .deadline_ms = clock.monotonic_ms() + 180'000,
                      .cancel = cancel,
                      .owner = std::move(owner),
                      .own_uid = own_uid,
                      .connection_budget = budget};
}

// The wait of a listener on a thread of its own; cancelled if still running
// when the object goes.
class Waiting {
 public:
  Waiting(LoopbackListener& listener, core::StopSignal& cancel, const core::Clock& clock,
          SocketOwnerLookup owner = this_user, std::chrono::milliseconds budget = kAmpleBudget,
          uid_t own_uid = ::getuid())
      : cancel_(&cancel),
        wait_(wait_with(cancel, clock, std::move(owner), budget, own_uid)),
        done_(std::async(std::launch::async,
                         [this, &listener] { return listener.wait_for_callback(wait_); })) {}
  ~Waiting() {
    cancel_->request_stop();
    if (done_.valid()) done_.wait();
  }

  // The outcome; nothing when the wait has not ended within kHangBound.
  std::optional<core::Result<std::string>> result() {
    if (done_.wait_for(kHangBound) != std::future_status::ready) return std::nullopt;
    return done_.get();
  }

 private:
  core::StopSignal* cancel_;  // the test's own flag
  CallbackWait wait_;
  std::future<core::Result<std::string>> done_;
};

// Sends `request` to the port and reads the reply to its end.
std::string send_request(std::uint16_t port, std::string_view request) {
  testing::Fd fd = testing::connect_to("127.0.0.1", port);
  if (!fd.valid()) return "<no connection>";
  const timeval patience{30, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  testing::write_all(fd.get(), request);
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd.get(), buffer, sizeof(buffer), 0)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  return reply;
}

std::string callback(std::uint16_t port, std::string_view query) {
  return "GET /oidc/callback?" + std::string(query) +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

TEST(LoopbackListener, AcceptErrorsOfOneConnectionAreRetriedThoseOfTheListenerFail) {
  for (int error : {EAGAIN, EINTR, ECONNABORTED, EPROTO, ENETDOWN, EHOSTUNREACH, ENETUNREACH,
                    ENOPROTOOPT, EHOSTDOWN, ENONET, EOPNOTSUPP, EPERM}) {
    EXPECT_EQ(classify_accept_error(error), AcceptError::Retry) << error;
  }
  for (int error : {EBADF, EINVAL, EMFILE, ENFILE, ENOMEM, ENOBUFS, ENOTSOCK, EFAULT}) {
    EXPECT_EQ(classify_accept_error(error), AcceptError::Fatal) << error;
  }
}

TEST(LoopbackListener, APortSomeoneListensOnFailsAtOnce) {
  int port = 0;
  testing::Fd taken = testing::bind_loopback(4, port);
  EXPECT_FALSE(LoopbackListener::bind(static_cast<std::uint16_t>(port)));
}

TEST(LoopbackListener, BindsAgainRightAfterServingACallback) {
  // Held with SO_REUSEADDR but not listening: only a listener that sets
  // SO_REUSEADDR too can bind here, as it must while the last attempt's
  // connection lingers in TIME_WAIT.
  testing::ReservedPort reserved;
  const auto port = static_cast<std::uint16_t>(reserved.port());
  const core::ManualClock clock;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto listener = LoopbackListener::bind(port);
    ASSERT_TRUE(listener) << listener.error().display();
    EXPECT_EQ(listener->port(), port);
    core::StopSignal cancel;
    Waiting waiting(*listener, cancel, clock);
    EXPECT_TRUE(
        send_request(port, callback(port, "code=c&state=the-state")).starts_with("HTTP/1.1 200"));
    auto code = waiting.result();
    ASSERT_TRUE(code && *code);
    EXPECT_EQ(**code, "c");
  }
}

// A listener on a free port, with a clock that moves only when told.
class LoopbackListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = LoopbackListener::bind(0);
    ASSERT_TRUE(bound) << bound.error().display();
    listener_.emplace(std::move(*bound));
    port_ = listener_->port();
  }

  std::string callback_of(std::string_view query) {
    return send_request(port_, callback(port_, query));
  }

  testing::RecordingLogger logger_;
  std::optional<LoopbackListener> listener_;
  std::uint16_t port_ = 0;
  core::ManualClock clock_{0, 5'000};
  core::StopSignal cancel_;
};

TEST_F(LoopbackListenerTest, ARejectedRequestGetsThe400PageAndTheWaitGoesOn) {
  Waiting waiting(*listener_, cancel_, clock_);
  EXPECT_EQ(callback_of("code=c&state=wrong"), callback_reply(false, kListenerPages));
  const std::string garbage = send_request(port_, "\x16\x03\x01 not http at all");
  EXPECT_TRUE(garbage.starts_with("HTTP/1.1 400 Bad Request\r\n")) << garbage;
  EXPECT_EQ(callback_of("code=c-2&state=the-state"), callback_reply(true, kListenerPages));

  auto code = waiting.result();
  ASSERT_TRUE(code && *code);
  EXPECT_EQ(**code, "c-2");
  EXPECT_EQ(logger_.messages(log::Level::Info, "j4_diagnostics"),
            (std::vector<std::string>{"oidc_callback_rejected", "oidc_callback_rejected"}));
}

TEST_F(LoopbackListenerTest, OnlyAConnectionOfTheOwnUserHasItsRequestJudged) {
  const struct {
    const char* name;
    SocketOwnerLookup owner;
    bool answered;
  } cases[] = {
      {"another user's socket",
       [](const sockaddr_in&, const sockaddr_in&) { return SocketOwner::found(::getuid() + 1); },
       false},
      {"a socket the system does not know",
       [](const sockaddr_in&, const sockaddr_in&) { return SocketOwner::no_such_socket(); }, false},
      {"no lookup mechanism answers",
       [](const sockaddr_in&, const sockaddr_in&) { return SocketOwner::no_lookup(); }, false},
      {"no lookup given", {}, false},
      {"this user's socket", this_user, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::StopSignal cancel;
    Waiting waiting(*listener_, cancel, clock_, c.owner);
    // A rejected request is answered too, and leaves the wait running.
    EXPECT_EQ(callback_of("code=c&state=wrong"),
              c.answered ? callback_reply(false, kListenerPages) : "");
    EXPECT_EQ(callback_of("code=c&state=the-state"),
              c.answered ? callback_reply(true, kListenerPages) : "");
    if (c.answered) {
      auto code = waiting.result();
      ASSERT_TRUE(code && *code);
      EXPECT_EQ(**code, "c");
    }
  }
  // One rejection logged for the answered case; a dropped connection logs nothing.
  EXPECT_EQ(logger_.messages(log::Level::Info, "j4_diagnostics"),
            (std::vector<std::string>{"oidc_callback_rejected"}));
}

// As in a sandbox that refuses the netlink socket and hides /proc/net/tcp:
// the owner cannot be told, so even a callback with the right state gets no
// reply and no code; the log says why once for the whole sign-in.
TEST_F(LoopbackListenerTest, WithNeitherOwnerLookupAvailableNoCallbackGetsThrough) {
  const SocketOwnerLookup unavailable = [](const sockaddr_in& source,
                                           const sockaddr_in& destination) {
    const SocketOwnerSources none{.open_diagnostics =
                                      [] {
                                        errno = EACCES;
                                        return -1;
                                      },
                                  .tcp_table = "/nonexistent/j4-no-proc/net/tcp"};
    return tcp_socket_owner_from(none, source, destination);
  };
  {
    Waiting waiting(*listener_, cancel_, clock_, unavailable);
    EXPECT_EQ(callback_of("code=c&state=the-state"), "");
    EXPECT_EQ(callback_of("code=c-2&state=the-state"), "");
    cancel_.request_stop();
    auto result = waiting.result();
    ASSERT_TRUE(result) << "the wait did not end";
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code_text(), "login_cancelled");
  }
  EXPECT_EQ(logger_.messages(log::Level::Warn, kLoginModuleLogTarget),
            std::vector<std::string>{std::string(kOwnerUnknownWarning)});
  EXPECT_TRUE(logger_.messages(log::Level::Info, "j4_diagnostics").empty());
}

// Exit code of connect_as when the child cannot become the other user.
constexpr int kCannotSwitchUser = 1;

// In a child running as `uid`: sends `request` on one connection that it
// resets at once (SO_LINGER {1, 0}, then close), then on a second that waits
// for a reply (at most kHangBound). Reports on `report` first its reset end,
// then the second's reply size.
// In a child: becomes `uid`, or ends with kCannotSwitchUser.
void become(uid_t uid) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
    _exit(kCannotSwitchUser);
  }
}

[[noreturn]] void connect_as(uid_t uid, std::uint16_t port, const std::string& request,
                             int report) {
  become(uid);
  testing::Fd reset = testing::connect_to("127.0.0.1", port);
  sockaddr_in end{};
  socklen_t length = sizeof(end);
  const linger at_once{1, 0};
  if (!reset.valid() || !testing::write_all(reset.get(), request) ||
      ::getsockname(reset.get(), reinterpret_cast<sockaddr*>(&end), &length) != 0 ||
      ::setsockopt(reset.get(), SOL_SOCKET, SO_LINGER, &at_once, sizeof(at_once)) != 0) {
    _exit(2);
  }
  reset.reset();
  testing::Fd kept = testing::connect_to("127.0.0.1", port);
  const timeval patience{static_cast<time_t>(kHangBound.count()), 0};
  if (!kept.valid() || !testing::write_all(kept.get(), request) ||
      ::setsockopt(kept.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience)) != 0 ||
      ::write(report, &end, sizeof(end)) != static_cast<ssize_t>(sizeof(end))) {
    _exit(3);
  }
  std::uint32_t reply_bytes = 0;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(kept.get(), buffer, sizeof(buffer), 0)) > 0;) {
    reply_bytes += static_cast<std::uint32_t>(got);
  }
  _exit(::write(report, &reply_bytes, sizeof(reply_bytes)) == sizeof(reply_bytes) ? 0 : 4);
}

// A forked child, killed and reaped when the test leaves early.
class Forked {
 public:
  explicit Forked(pid_t pid) : pid_(pid) {}
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;
  ~Forked() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_status();
  }
  // Waits for the child's end; its wait status, or -1 when it cannot be reaped.
  int wait_status() {
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped ? status : -1;
  }

 private:
  pid_t pid_;
};

// Reads exactly sizeof(T) bytes within kHangBound; false when they do not come.
template <typename T>
bool read_report(int fd, T& value) {
  std::atomic<bool> never{false};
  if (testing::wait_readable(fd, never, kHangBound) != testing::WaitResult::Ready) return false;
  return ::read(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
}

TEST_F(LoopbackListenerTest, AnotherUsersConnectionGetsNoReplyEvenWhenResetBeforeItsAccept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a child of another user";
  const uid_t other = ::getuid() == 65534 ? 65533 : 65534;
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  testing::Fd reading(report[0]), writing(report[1]);

  // Both connections wait in the listener's queue before it accepts either.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    connect_as(other, port_, callback(port_, "code=theirs&state=the-state"), report[1]);
  }
  Forked child(pid);
  writing.reset();
  sockaddr_in reset_end{};
  if (!read_report(reading.get(), reset_end)) {
    const int status = child.wait_status();
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitchUser) {
      GTEST_SKIP() << "the child could not become uid " << other;
    }
    FAIL() << "the child of another user failed, wait status " << status;
  }
  // The reset has reached the listener's queue: the child's end is gone.
  sockaddr_in listening{};
  listening.sin_family = AF_INET;
  listening.sin_port = htons(port_);
  listening.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto give_up = std::chrono::steady_clock::now() + kHangBound;
  while (tcp_socket_owner(reset_end, listening).answer == SocketOwner::Answer::Found &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(tcp_socket_owner(reset_end, listening).answer, SocketOwner::Answer::NoSuchSocket);

  {
    Waiting waiting(*listener_, cancel_, clock_, tcp_socket_owner);
    EXPECT_EQ(callback_of("code=mine&state=the-state"), callback_reply(true, kListenerPages));
    auto code = waiting.result();
    ASSERT_TRUE(code && *code);
    EXPECT_EQ(**code, "mine");
  }
  // Their live connection was closed unanswered too.
  std::uint32_t reply_bytes = 0;
  const bool reported = read_report(reading.get(), reply_bytes);
  const int status = child.wait_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(reported);
  EXPECT_EQ(reply_bytes, 0u);
  EXPECT_TRUE(logger_.messages(log::Level::Info, "j4_diagnostics").empty());
}

// Wait status of request_as when the reply was the accepted page, and its
// exit code otherwise.
constexpr int kAccepted = 0;
constexpr int kNotAccepted = 5;

// In a child running as `uid`: sends `request`, closes the connection at once
// the normal way (no reset), and ends.
[[noreturn]] void send_and_close_as(uid_t uid, std::uint16_t port, const std::string& request) {
  become(uid);
  testing::Fd fd = testing::connect_to("127.0.0.1", port);
  if (!fd.valid() || !testing::write_all(fd.get(), request)) _exit(2);
  _exit(::close(fd.release()) == 0 ? 0 : 3);
}

// In a child running as `uid`: sends `request` and waits for the reply;
// ends with kAccepted when it is the accepted page.
[[noreturn]] void request_as(uid_t uid, std::uint16_t port, const std::string& request) {
  become(uid);
  _exit(send_request(port, request) == callback_reply(true, kListenerPages) ? kAccepted
                                                                            : kNotAccepted);
}

// Closed normally before its accept, a forger's socket is an orphan that no
// process holds; the kernel names uid 0 as its owner (or, on some kernels, the
// user who made it). Its callback is not even judged, whether the listener's
// user is root or a normal user, and whoever the forger is.
TEST_F(LoopbackListenerTest, ACallbackClosedBeforeItsAcceptGetsNoFurther) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start children of other users";
  constexpr uid_t kOtherUser = 65534;
  for (const uid_t own : {uid_t{0}, uid_t{65533}}) {
    for (const uid_t forger : {kOtherUser, own}) {
      SCOPED_TRACE("listener of uid " + std::to_string(own) + ", forger of uid " +
                   std::to_string(forger));
      // Both connections wait in the listener's queue, the forger's first and
      // already closed, before it accepts either; the children start before
      // the listener's thread.
      const pid_t forging = ::fork();
      ASSERT_GE(forging, 0);
      if (forging == 0) {
        send_and_close_as(forger, port_, callback(port_, "code=theirs&state=the-state"));
      }
      const int forged = Forked(forging).wait_status();
      if (WIFEXITED(forged) && WEXITSTATUS(forged) == kCannotSwitchUser) {
        GTEST_SKIP() << "the child could not become uid " << forger;
      }
      ASSERT_TRUE(WIFEXITED(forged) && WEXITSTATUS(forged) == 0) << forged;
      const pid_t browsing = ::fork();
      ASSERT_GE(browsing, 0);
      if (browsing == 0) request_as(own, port_, callback(port_, "code=mine&state=the-state"));
      Forked browser(browsing);

      core::StopSignal cancel;
      Waiting waiting(*listener_, cancel, clock_, tcp_socket_owner, kAmpleBudget, own);
      auto code = waiting.result();
      ASSERT_TRUE(code && *code);
      EXPECT_EQ(**code, "mine");
      EXPECT_EQ(browser.wait_status(), kAccepted);
    }
  }
  // Dropped unjudged: no rejection was logged.
  EXPECT_TRUE(logger_.messages(log::Level::Info, "j4_diagnostics").empty());
}

TEST_F(LoopbackListenerTest, TheRealOwnerLookupLetsThisUsersBrowserThrough) {
  Waiting waiting(*listener_, cancel_, clock_, tcp_socket_owner);
  EXPECT_EQ(callback_of("code=c&state=the-state"), callback_reply(true, kListenerPages));
  auto code = waiting.result();
  ASSERT_TRUE(code && *code);
}

TEST_F(LoopbackListenerTest, AConnectionThatTricklesItsRequestIsCutOffAtItsBudget) {
  constexpr std::chrono::milliseconds kBudget = 1s;
  Waiting waiting(*listener_, cancel_, clock_, this_user, kBudget);
  const auto start = std::chrono::steady_clock::now();
  testing::Fd slow = testing::connect_to("127.0.0.1", port_);
  ASSERT_TRUE(slow.valid());
  ASSERT_TRUE(testing::write_all(slow.get(),
                                 "GET /oidc/callback?code=slow&state=wrong "
                                 "HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(port_) + "\r\nX-Slow: "));
  // A byte every 200 ms, far within each read's second, until the listener
  // answers (or for at most kHangBound).
  std::atomic<bool> stop{false};
  std::string slow_reply;
  std::thread trickle([&] {
    const auto give_up = std::chrono::steady_clock::now() + kHangBound;
    while (!stop && std::chrono::steady_clock::now() < give_up) {
      // A failed write means the listener has closed, its reply already queued
      // here: either way the read below returns at once.
      if (testing::wait_readable(slow.get(), stop, 200ms) == testing::WaitResult::Ready ||
          !testing::write_all(slow.get(), "a")) {
        const std::atomic<bool> read_to_the_end{false};
        slow_reply = testing::read_http_head(slow.get(), read_to_the_end);
        return;
      }
    }
  });
  // Queued behind the slow connection, this one is served once its budget ends.
  const std::string reply = callback_of("code=mine&state=the-state");
  const auto answered_after = std::chrono::steady_clock::now() - start;
  stop = true;
  trickle.join();

  EXPECT_EQ(reply, callback_reply(true, kListenerPages));
  // The slow request was judged on what had come (and its state is wrong).
  EXPECT_TRUE(slow_reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << slow_reply;
  // Generous for a loaded machine, and far below what the trickle would hold.
  EXPECT_LT(answered_after, kBudget + 20s);
  auto code = waiting.result();
  ASSERT_TRUE(code && *code);
  EXPECT_EQ(**code, "mine");
}

TEST_F(LoopbackListenerTest, CancelEndsTheWaitEvenWithASilentConnectionOpen) {
  Waiting waiting(*listener_, cancel_, clock_);
  testing::Fd silent = testing::connect_to("127.0.0.1", port_);
  ASSERT_TRUE(silent.valid());
  cancel_.request_stop();
  auto result = waiting.result();
  ASSERT_TRUE(result) << "the wait did not end";
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code_text(), "login_cancelled");
}

TEST_F(LoopbackListenerTest, TheDeadlineOnTheClockEndsTheWaitWithAWarning) {
  {
    // One millisecond before the deadline a good callback is still taken.
    core::StopSignal cancel;
    Waiting waiting(*listener_, cancel, clock_);
    clock_.advance_ms(179'999);
    EXPECT_EQ(callback_of("code=c&state=the-state"), callback_reply(true, kListenerPages));
    auto result = waiting.result();
    ASSERT_TRUE(result && *result);
  }
  Waiting waiting(*listener_, cancel_, clock_);
  clock_.advance_ms(180'000);
  auto result = waiting.result();
  ASSERT_TRUE(result) << "the wait did not end";
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code_text(), "login_expired");
  EXPECT_EQ(logger_.messages(log::Level::Warn, "j4_diagnostics"),
            std::vector<std::string>{"browser_login_timed_out"});
}

}  // namespace
}  // namespace j4::account
