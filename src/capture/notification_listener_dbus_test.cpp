// The session-bus monitor against fake notification servers on a private bus:
// what it lists, for how long, and what it never does (answer what it sees).

#include "capture/notification_listener_dbus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "capture/live_notifications.hpp"
#include "testing/fake_notification_server.hpp"
#include "testing/notification_client.hpp"
#include "testing/private_bus.hpp"

namespace j4::capture {
namespace {

using namespace std::chrono_literals;
using j4::testing::FakeGtkNotifications;
using j4::testing::FakeNotificationServer;
using j4::testing::NotifyRequest;
using j4::testing::PrivateBus;

using Listing = std::vector<ListedNotification>;

// Generous: only bounds a hang on a loaded machine.
constexpr auto kPatience = 20s;

std::optional<std::string> chat_names(std::string_view app_id) {
  if (app_id == "org.example.Chat") return std::string("Chat de Exemplo");
  return std::nullopt;
}

class DbusListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = PrivateBus::start(why);
    ASSERT_TRUE(bus_) << why;
    server_ = std::make_unique<FakeNotificationServer>(bus_->address());
    ASSERT_TRUE(server_->start());
    listener_ = std::make_unique<DbusNotificationListener>(bus_->address(), chat_names);
  }

  void open_monitor() {
    auto opened = listener_->request_access();
    ASSERT_TRUE(opened) << opened.error().display();
  }

  std::uint32_t notify(NotifyRequest request) {
    auto id = j4::testing::send_notify(bus_->connection(), request);
    EXPECT_TRUE(id) << "the fake server did not answer";
    return id.value_or(0);
  }

  // Lists until a listing satisfies `done`; that listing (or the last one).
  Listing list_until(const std::function<bool(const Listing&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    Listing listing;
    for (;;) {
      auto listed = listener_->list_notifications();
      EXPECT_TRUE(listed) << listed.error().display();
      if (!listed) return {};
      listing = std::move(*listed);
      for (const auto& n : listing) {
        if (n.content) contents_.emplace(n.id, *n.content);
      }
      if (done(listing) || std::chrono::steady_clock::now() > deadline) return listing;
      std::this_thread::sleep_for(10ms);
    }
  }

  // What the first listing that showed `n` gave of it: later ones give the
  // key alone.
  const NotificationContent& content_of(const ListedNotification& n) const {
    static const NotificationContent unread;
    const auto found = contents_.find(n.id);
    return found != contents_.end() ? found->second : unread;
  }

  const ListedNotification* titled(const Listing& listing, std::string_view title) const {
    for (const auto& n : listing) {
      const auto& texts = content_of(n).texts;
      if (!texts.empty() && texts.front() == title) return &n;
    }
    return nullptr;
  }

  Listing list_until_titled(std::string_view title) {
    return list_until([&](const Listing& l) { return titled(l, title) != nullptr; });
  }

  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<FakeNotificationServer> server_;
  std::unique_ptr<DbusNotificationListener> listener_;
  std::map<std::uint32_t, NotificationContent> contents_;
};

TEST_F(DbusListenerTest, AccessIsActiveWhereTheBusAllowsMonitoring) {
  EXPECT_EQ(listener_->access_status(), CaptureStatus::active());
}

TEST(DbusListenerAccessTest, WithoutABusTheListenerIsUnavailable) {
  j4::testing::TempDir dir;
  const std::optional<std::string> addresses[] = {
      std::nullopt, "unix:path=" + dir.file("no-bus-here").string(), "disabled:"};
  for (const auto& address : addresses) {
    SCOPED_TRACE(address.value_or("(none)"));
    DbusNotificationListener listener(address);
    EXPECT_EQ(listener.access_status(), CaptureStatus::unavailable(kSessionBusUnavailable));
    auto opened = listener.request_access();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().chain().front(), kSessionBusUnavailable);
    EXPECT_FALSE(listener.list_notifications());
  }
}

// The capture thread logs this error as it ends: it must tell the user what it
// means and what to do, and the program's own "no bus" address must not come
// out as GLib's complaint about its transport.
TEST(DbusListenerAccessTest, AFailedConnectionSaysThatThisRunCapturesNothing) {
  j4::testing::TempDir dir;
  const struct {
    std::string address;
    bool none_found;  // the cause says no bus was found, not GLib's reason
  } cases[] = {
      {"unix:path=" + dir.file("no-bus-here").string(), false},
      {"disabled:", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    DbusNotificationListener listener(c.address);
    auto opened = listener.request_access();
    ASSERT_FALSE(opened);
    const auto& chain = opened.error().chain();
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], kSessionBusUnavailable);
    EXPECT_NE(chain[1].find("not captured in this run"), std::string::npos);
    EXPECT_NE(chain[1].find("desktop session"), std::string::npos);
    EXPECT_EQ(chain[2], "connecting to the session bus");
    EXPECT_EQ(chain[3].starts_with("none was found (DBUS_SESSION_BUS_ADDRESS"), c.none_found)
        << chain[3];
    EXPECT_EQ(opened.error().display().find("transport"), std::string::npos);
  }
}

TEST(DbusListenerAccessTest, ABusThatRefusesMonitoringAsksForPermission) {
  std::string why;
  auto bus = PrivateBus::start(why, {.deny_monitoring = true});
  ASSERT_TRUE(bus) << why;
  DbusNotificationListener listener(bus->address());
  EXPECT_EQ(listener.access_status(), CaptureStatus::permission_needed(kMonitorAccessDenied));
  auto opened = listener.request_access();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().chain().front(), kMonitorAccessDenied);
}

TEST(SessionBusAddressTest, TheVariableFirstThenTheUserSocket) {
  j4::testing::TempDir dir;
  auto lookup = [](std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto found = vars.find(std::string(name));
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
  };
  EXPECT_EQ(session_bus_address(lookup({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}})),
            "unix:path=/x");
  EXPECT_EQ(session_bus_address(lookup({{"XDG_RUNTIME_DIR", dir.path().string()}})), std::nullopt);
  EXPECT_EQ(session_bus_address(lookup({})), std::nullopt);
  std::string why;
  auto bus = PrivateBus::start(why);
  ASSERT_TRUE(bus) << why;
  // The private bus's socket is called "bus", as the user's bus is.
  EXPECT_EQ(session_bus_address(lookup({{"DBUS_SESSION_BUS_ADDRESS", ""},
                                        {"XDG_RUNTIME_DIR", bus->dir().path().string()}})),
            bus->address());
}

TEST_F(DbusListenerTest, ListsANotificationWithItsAppTitleAndTextUntilItCloses) {
  open_monitor();
  const auto id = notify({.app_name = "Banco X",
                          .summary = "Compra aprovada",
                          .body = "R$ <b>10</b> &amp; <i>mais</i>",
                          .desktop_entry = "org.banco.App"});
  const auto listing = list_until_titled("Compra aprovada");
  const auto* found = titled(listing, "Compra aprovada");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(content_of(*found),
            (NotificationContent{"org.banco.App", "Banco X", {"Compra aprovada", "R$ 10 & mais"}}));
  // Listed again while shown: the same key, its content given once.
  const auto again = list_until([](const Listing&) { return true; });
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, found->id);
  ASSERT_TRUE(again[0].content);
  EXPECT_TRUE(again[0].content->texts.empty());

  ASSERT_TRUE(j4::testing::send_close_notification(bus_->connection(), id));
  EXPECT_TRUE(list_until([](const Listing& l) { return l.empty(); }).empty());
}

TEST_F(DbusListenerTest, WithoutADesktopEntryTheAppNameIsTheSourceAndABodyOutsideMarkupStays) {
  open_monitor();
  notify({.app_name = "notas", .summary = "a < b", .body = "x < y & z"});
  const auto listing = list_until_titled("a < b");
  ASSERT_NE(titled(listing, "a < b"), nullptr);
  EXPECT_EQ(content_of(*titled(listing, "a < b")),
            (NotificationContent{"notas", "notas", {"a < b", "x < y & z"}}));
}

TEST_F(DbusListenerTest, ANotificationThatClosesBeforeAnyPassIsStillListedOnce) {
  open_monitor();
  server_->expire_after(1);
  notify({.app_name = "app", .summary = "breve"});
  // Wait until the server has closed it, then list: it is there once.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (server_->received().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(100ms);
  const auto listing = list_until_titled("breve");
  EXPECT_NE(titled(listing, "breve"), nullptr);
  EXPECT_TRUE(list_until([](const Listing& l) { return l.empty(); }).empty());
}

TEST_F(DbusListenerTest, AnUpdateWithOtherTextsIsANewKeyAndTheSameTextsKeepTheirs) {
  open_monitor();
  const auto id = notify({.app_name = "app", .summary = "Download", .body = "10%"});
  auto listing = list_until_titled("Download");
  ASSERT_EQ(listing.size(), 1u);
  const auto first_key = listing[0].id;

  notify({.app_name = "app", .replaces_id = id, .summary = "Download", .body = "10%"});
  notify({.app_name = "app", .replaces_id = id, .summary = "Download", .body = "90%"});
  listing = list_until([&](const Listing& l) { return l.size() == 1 && l[0].id != first_key; });
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].id, first_key);
  EXPECT_EQ(content_of(listing[0]).texts, (std::vector<std::string>{"Download", "90%"}));
  ASSERT_EQ(server_->received().back().id, id);
}

TEST_F(DbusListenerTest, ARestartedServerThatHandsOutTheSameIdsGivesNewKeys) {
  open_monitor();
  const auto old_server = server_->unique_name();
  ASSERT_EQ(notify({.app_name = "app", .summary = "antes"}), 1u);
  auto listing = list_until_titled("antes");
  ASSERT_EQ(listing.size(), 1u);
  const auto first_key = listing[0].id;

  server_->stop();
  ASSERT_TRUE(server_->start());
  ASSERT_NE(server_->unique_name(), old_server);
  ASSERT_EQ(notify({.app_name = "app", .summary = "depois"}), 1u);
  // The old server's notification went with it; the new one has a key of its own.
  listing = list_until([&](const Listing& l) { return l.size() == 1 && titled(l, "depois"); });
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].id, first_key);
}

TEST_F(DbusListenerTest, CallsThatTheBusRefusesForWantOfAServerDoNotHoldUpLaterOnes) {
  open_monitor();
  server_->stop();
  // Nobody owns the name: the bus answers each call with an error.
  for (std::size_t i = 0; i < kMaxPendingNotifyCalls + 10; ++i) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->connection(), FakeNotificationServer::kBusName, FakeNotificationServer::kObjectPath,
        FakeNotificationServer::kBusName, "Notify",
        g_variant_new("(susss@asa{sv}i)", "app", 0u, "", "sem servidor", "",
                      g_variant_new_strv(nullptr, 0), &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    ASSERT_EQ(reply, nullptr);
    g_error_free(error);
  }
  ASSERT_TRUE(server_->start());
  notify({.app_name = "app", .summary = "depois"});
  EXPECT_NE(titled(list_until_titled("depois"), "depois"), nullptr);
}

// Fire-and-forget senders (busctl --expect-reply=no, dbus-python's
// ignore_reply) get no reply from the server: each is captured from its call,
// and a burst of them holds up none of the ordinary calls after it.
TEST_F(DbusListenerTest, CallsThatExpectNoReplyAreListedAndABurstOfThemHoldsUpNoLaterCall) {
  open_monitor();
  const std::size_t burst = kMaxPendingNotifyCalls;
  for (std::size_t i = 0; i < burst; ++i) {
    ASSERT_TRUE(j4::testing::send_notify_without_reply(
        bus_->connection(),
        {.app_name = "sem resposta", .summary = "rajada " + std::to_string(i)}));
  }
  std::set<std::string> burst_titles;
  const auto take_titles = [&](const Listing& l, std::string_view prefix) {
    for (const auto& n : l) {
      const auto& texts = content_of(n).texts;
      if (!texts.empty() && texts.front().starts_with(prefix)) burst_titles.insert(texts.front());
    }
  };
  list_until([&](const Listing& l) {
    take_titles(l, "rajada ");
    return burst_titles.size() == burst;
  });
  EXPECT_EQ(burst_titles.size(), burst);
  for (const auto& [key, content] : contents_) {
    EXPECT_EQ(content,
              (NotificationContent{"sem resposta", "sem resposta", {content.texts[0], ""}}));
  }

  for (int i = 0; i < 10; ++i)
    notify({.app_name = "app", .summary = "depois " + std::to_string(i)});
  burst_titles.clear();
  list_until([&](const Listing& l) {
    take_titles(l, "depois ");
    return burst_titles.size() == 10;
  });
  EXPECT_EQ(burst_titles.size(), 10u);
  // The server took every call, in order.
  EXPECT_EQ(server_->received().size(), burst + 10);
}

TEST_F(DbusListenerTest, TheMonitorIsSentTheRepliesOfTheNotificationServerAndNoOthers) {
  open_monitor();
  const auto before = listener_->messages_received();
  constexpr int kCalls = 100;
  for (int i = 0; i < kCalls; ++i) {
    GError* error = nullptr;
    GVariant* id = g_dbus_connection_call_sync(
        bus_->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(id, nullptr) << error->message;
    g_variant_unref(id);
  }
  // Once the notification after the calls is listed, the monitor has read
  // all that the bus sent it before.
  notify({.app_name = "app", .summary = "depois"});
  ASSERT_NE(titled(list_until_titled("depois"), "depois"), nullptr);
  EXPECT_LT(listener_->messages_received() - before, 10u);

  // The rule follows the name to a restarted server.
  server_->stop();
  ASSERT_TRUE(server_->start());
  notify({.app_name = "app", .summary = "reiniciado"});
  EXPECT_NE(titled(list_until_titled("reiniciado"), "reiniciado"), nullptr);
}

TEST_F(DbusListenerTest, ANotificationShownBeforeTheMonitorStartedIsNotListed) {
  notify({.app_name = "app", .summary = "anterior"});
  open_monitor();
  notify({.app_name = "app", .summary = "posterior"});
  const auto listing = list_until_titled("posterior");
  EXPECT_EQ(listing.size(), 1u);
  EXPECT_EQ(titled(listing, "anterior"), nullptr);
}

TEST_F(DbusListenerTest, TheGtkRouteTakesItsLabelFromTheDesktopEntry) {
  FakeGtkNotifications gtk(bus_->address());
  ASSERT_TRUE(gtk.start());
  open_monitor();
  auto* connection = bus_->connection();
  ASSERT_TRUE(j4::testing::send_gtk_add(connection, "org.example.Chat", "n1", "Oi", "tudo bem?"));
  ASSERT_TRUE(j4::testing::send_gtk_add(connection, "org.example.Other", "n1", "Outro", ""));
  auto listing = list_until([](const Listing& l) { return l.size() == 2; });
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(content_of(listing[0]),
            (NotificationContent{"org.example.Chat", "Chat de Exemplo", {"Oi", "tudo bem?"}}));
  EXPECT_EQ(content_of(listing[1]),
            (NotificationContent{"org.example.Other", std::nullopt, {"Outro", ""}}));
  const auto chat_key = listing[0].id;

  // The same id with the same texts is the same notification; other texts a new one.
  ASSERT_TRUE(j4::testing::send_gtk_add(connection, "org.example.Chat", "n1", "Oi", "tudo bem?"));
  ASSERT_TRUE(j4::testing::send_gtk_add(connection, "org.example.Chat", "n1", "Oi", "e aí?"));
  ASSERT_TRUE(j4::testing::send_gtk_remove(connection, "org.example.Other", "n1"));
  listing = list_until([&](const Listing& l) { return titled(l, "Oi") && !titled(l, "Outro"); });
  listing = list_until([](const Listing& l) { return l.size() == 1; });
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].id, chat_key);
  EXPECT_EQ(content_of(listing[0]).texts, (std::vector<std::string>{"Oi", "e aí?"}));

  // The owner going away takes its notifications along.
  gtk.stop();
  EXPECT_TRUE(list_until([](const Listing& l) { return l.empty(); }).empty());
}

TEST_F(DbusListenerTest, TheMonitorStaysOpenAndSilentWhileItWatchesManyCalls) {
  open_monitor();
  constexpr int kCount = 30;
  for (int i = 0; i < kCount; ++i) {
    notify({.app_name = "app", .summary = "n" + std::to_string(i)});
  }
  const auto listing = list_until([](const Listing& l) { return l.size() == kCount; });
  EXPECT_EQ(listing.size(), static_cast<std::size_t>(kCount));
  // Every call reached the server, and none was answered by the monitor
  // (the bus would have closed it, and the listing would fail).
  EXPECT_EQ(server_->received().size(), static_cast<std::size_t>(kCount));
  EXPECT_TRUE(listener_->list_notifications());
}

}  // namespace
}  // namespace j4::capture
