// The session-bus monitor against a real notification daemon (dunst) and a
// real client (notify-send) on a private bus, as on a Linux desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/notification_listener_dbus.hpp"
#include "testing/dunst_server.hpp"
#include "testing/notification_client.hpp"
#include "testing/private_bus.hpp"

namespace j4::capture {
namespace {

using namespace std::chrono_literals;

class DunstListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = j4::testing::PrivateBus::start(why);
    ASSERT_TRUE(bus_) << why;
    dunst_ = j4::testing::DunstServer::start(*bus_, why);
    ASSERT_TRUE(dunst_) << why;
  }

  // Runs notify-send with `args`; the id it printed.
  std::optional<std::uint32_t> notify_send(std::vector<std::string> args) {
    args.insert(args.begin(), {"notify-send", "--print-id"});
    auto run = j4::testing::run_to_end(args, j4::testing::bus_client_environment(*bus_),
                                       bus_->dir().path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    if (run.exit_code != 0) return std::nullopt;
    try {
      return static_cast<std::uint32_t>(std::stoul(run.out));
    } catch (...) {
      ADD_FAILURE() << "notify-send printed " << run.out << run.err;
      return std::nullopt;
    }
  }

  std::vector<ListedNotification> list_until(DbusNotificationListener& listener,
                                             std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      auto listed = listener.list_notifications();
      EXPECT_TRUE(listed) << listed.error().display();
      if (!listed || listed->size() == count || std::chrono::steady_clock::now() > deadline) {
        return listed ? std::move(*listed) : std::vector<ListedNotification>{};
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  std::unique_ptr<j4::testing::PrivateBus> bus_;
  std::unique_ptr<j4::testing::DunstServer> dunst_;
};

TEST_F(DunstListenerTest, NotifySendIsListedWithItsAppTitleAndTextAndClosingRemovesIt) {
  // Shown before the monitor started: neither interface can list it later.
  ASSERT_TRUE(notify_send({"--app-name=Anterior", "Antes", "de começar"}));

  DbusNotificationListener listener(bus_->address());
  EXPECT_EQ(listener.access_status(), CaptureStatus::active());
  ASSERT_TRUE(listener.request_access());

  const auto id = notify_send({"--app-name=Meu Banco", "Compra aprovada", "R$ <b>42,90</b>"});
  ASSERT_TRUE(id);
  const auto entry = notify_send(
      {"--app-name=Agenda", "--hint=string:desktop-entry:org.example.Agenda", "Reunião", "às 10h"});
  ASSERT_TRUE(entry);

  auto listing = list_until(listener, 2);
  ASSERT_EQ(listing.size(), 2u);
  ASSERT_TRUE(listing[0].content && listing[1].content);
  EXPECT_EQ(*listing[0].content,
            (NotificationContent{"Meu Banco", "Meu Banco", {"Compra aprovada", "R$ 42,90"}}));
  EXPECT_EQ(*listing[1].content,
            (NotificationContent{"org.example.Agenda", "Agenda", {"Reunião", "às 10h"}}));

  ASSERT_TRUE(j4::testing::send_close_notification(bus_->connection(), *id));
  listing = list_until(listener, 1);
  ASSERT_EQ(listing.size(), 1u);
  ASSERT_TRUE(listing[0].content);
  EXPECT_EQ(listing[0].content->texts.front(), "Reunião");
}

}  // namespace
}  // namespace j4::capture
