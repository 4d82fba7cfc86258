// The session-bus monitor against a real notification daemon (dunst) and a
// real client (notify-send) on a private bus, as on a Linux desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
      if (listed) {
        for (const auto& n : *listed) {
          if (n.content) contents_.emplace(n.id, *n.content);
        }
      }
      if (!listed || listed->size() == count || std::chrono::steady_clock::now() > deadline) {
        return listed ? std::move(*listed) : std::vector<ListedNotification>{};
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  // Lists until `count` notifications titled `prefix`... have been shown
  // (each in the first listing that shows it); their contents by title.
  std::map<std::string, NotificationContent> collect(DbusNotificationListener& listener,
                                                     std::string_view prefix, std::size_t count) {
    std::map<std::string, NotificationContent> seen;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      auto listed = listener.list_notifications();
      EXPECT_TRUE(listed) << listed.error().display();
      if (!listed) break;
      for (const auto& n : *listed) {
        if (!n.content || n.content->texts.empty()) continue;
        if (n.content->texts.front().starts_with(prefix)) {
          seen.emplace(n.content->texts.front(), *n.content);
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return seen;
  }

  // What the first listing that showed key `id` gave of it: later ones give
  // the key alone.
  NotificationContent content_of(std::uint32_t id) const {
    const auto found = contents_.find(id);
    return found != contents_.end() ? found->second : NotificationContent{};
  }

  std::unique_ptr<j4::testing::PrivateBus> bus_;
  std::unique_ptr<j4::testing::DunstServer> dunst_;
  std::map<std::uint32_t, NotificationContent> contents_;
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
  EXPECT_EQ(content_of(listing[0].id),
            (NotificationContent{"Meu Banco", "Meu Banco", {"Compra aprovada", "R$ 42,90"}}));
  EXPECT_EQ(content_of(listing[1].id),
            (NotificationContent{"org.example.Agenda", "Agenda", {"Reunião", "às 10h"}}));
  const auto agenda = listing[1].id;

  ASSERT_TRUE(j4::testing::send_close_notification(bus_->connection(), *id));
  listing = list_until(listener, 1);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].id, agenda);
}

TEST_F(DunstListenerTest, UpdatesBetweenTwoListingsGiveOneRecordPerNotification) {
  DbusNotificationListener listener(bus_->address());
  ASSERT_TRUE(listener.request_access());

  // Updates by id, then under a stack tag (dunst closes the earlier one and
  // hands out a new id), all before any listing.
  const auto id = notify_send({"--app-name=Baixador", "Download", "0%"});
  ASSERT_TRUE(id);
  for (int percent = 5; percent <= 100; percent += 5) {
    ASSERT_TRUE(notify_send({"--app-name=Baixador", "--replace-id=" + std::to_string(*id),
                             "Download", std::to_string(percent) + "%"}));
  }
  for (int level = 1; level <= 10; ++level) {
    ASSERT_TRUE(notify_send({"--app-name=Som", "--hint=string:x-dunst-stack-tag:volume", "Volume",
                             std::to_string(level * 10) + "%"}));
  }
  ASSERT_TRUE(notify_send({"--app-name=Marca", "Fim", ""}));

  // Each listing shows a notification at most once in the state it is in; the
  // monitor may still be reading the calls during the first listings.
  std::map<std::uint32_t, std::vector<std::string>> records;  // key -> texts
  int listings = 0;
  bool end_seen = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!end_seen && std::chrono::steady_clock::now() < deadline) {
    auto listed = listener.list_notifications();
    ASSERT_TRUE(listed) << listed.error().display();
    ++listings;
    for (const auto& n : *listed) {
      ASSERT_TRUE(n.content);
      // A key's texts come in the first listing that shows it.
      if (n.content->texts.empty()) continue;
      records.emplace(n.id, n.content->texts);
      if (n.content->texts.front() == "Fim") end_seen = true;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(end_seen);
  auto recorded = [&](const std::string& title) {
    std::vector<std::string> texts;
    for (const auto& [key, record] : records) {
      if (record.front() == title) texts.push_back(record.back());
    }
    return texts;
  };
  const auto downloads = recorded("Download");
  const auto volumes = recorded("Volume");
  ASSERT_FALSE(downloads.empty());
  ASSERT_FALSE(volumes.empty());
  EXPECT_LE(downloads.size(), static_cast<std::size_t>(listings));
  EXPECT_LE(volumes.size(), static_cast<std::size_t>(listings));
  EXPECT_EQ(downloads.back(), "100%");
  EXPECT_EQ(volumes.back(), "100%");
}

// dunst shows a Notify call sent without expecting a reply (busctl
// --expect-reply=no, dbus-python's ignore_reply): it is captured from the call,
// and the ordinary notifications after them are captured too. (The burst that
// would fill the calls' bound is the fake server's test: dunst, which keeps
// every notification on screen here, redraws them all for each new one and
// takes some 20 s to answer a call after 200.)
TEST_F(DunstListenerTest, CallsThatExpectNoReplyAreCapturedAndHoldUpNoLaterOne) {
  DbusNotificationListener listener(bus_->address());
  ASSERT_TRUE(listener.request_access());
  constexpr std::size_t kBurst = 20;
  for (std::size_t i = 0; i < kBurst; ++i) {
    ASSERT_TRUE(j4::testing::send_notify_without_reply(
        bus_->connection(),
        {.app_name = "Disparo", .summary = "rajada " + std::to_string(i), .body = "sem resposta"}));
  }
  const auto burst = collect(listener, "rajada ", kBurst);
  EXPECT_EQ(burst.size(), kBurst);
  ASSERT_TRUE(burst.contains("rajada 0"));
  EXPECT_EQ(burst.at("rajada 0"),
            (NotificationContent{"Disparo", "Disparo", {"rajada 0", "sem resposta"}}));

  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(j4::testing::send_notify(
        bus_->connection(), {.app_name = "Depois", .summary = "depois " + std::to_string(i)}));
  }
  EXPECT_EQ(collect(listener, "depois ", 10).size(), 10u);
}

}  // namespace
}  // namespace j4::capture
