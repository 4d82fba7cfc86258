#include "capture/live_notifications.hpp"

#include <gtest/gtest.h>

namespace j4::capture {
namespace {

using namespace bus_event;

constexpr const char* kServer = ":1.10";

// A Notify call from ":1.5" with serial `serial` and its reply from kServer.
void shown(LiveNotifications& live, std::uint32_t serial, std::uint32_t id, std::string title,
           std::string text = "", std::uint32_t replaces = 0) {
  live.apply(Notify{":1.5", serial, replaces, "org.app", "App", std::move(title), std::move(text)});
  live.apply(Reply{":1.5", serial, kServer, id});
}

std::vector<std::string> titles(const std::vector<LiveNotification>& listing) {
  std::vector<std::string> out;
  for (const auto& n : listing) out.push_back(n.content.texts.front());
  return out;
}

TEST(LiveNotificationsTest, ANotifyCallIsLiveOnceItsReplyNamesIt) {
  LiveNotifications live;
  live.apply(Notify{":1.5", 7, 0, "org.app", "App", "Olá", "corpo"});
  EXPECT_TRUE(live.take_listing().empty());
  // Replies to other calls (another caller, another serial, an error) change nothing.
  live.apply(Reply{":1.6", 7, kServer, 1});
  live.apply(Reply{":1.5", 8, kServer, 1});
  EXPECT_TRUE(live.take_listing().empty());
  live.apply(Reply{":1.5", 7, kServer, 3});
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].content, (NotificationContent{"org.app", "App", {"Olá", "corpo"}}));
  EXPECT_FALSE(listing[0].label_from_desktop_entry);
  EXPECT_EQ(live.take_listing(), listing);  // still shown: listed again, same key
}

TEST(LiveNotificationsTest, ARefusedCallShowsNothingAndAnEmptyAppNameGivesNoLabel) {
  LiveNotifications live;
  live.apply(Notify{":1.5", 1, 0, "org.app", "", "t", ""});
  live.apply(Reply{":1.5", 1, kServer, std::nullopt});
  EXPECT_TRUE(live.take_listing().empty());
  EXPECT_EQ(live.pending_calls(), 0u);
  live.apply(Notify{":1.5", 2, 0, "org.app", "", "t", ""});
  live.apply(Reply{":1.5", 2, kServer, 1});
  EXPECT_EQ(live.take_listing().at(0).content.display_name, std::nullopt);
}

TEST(LiveNotificationsTest, AClosedNotificationIsListedOnceMoreIfNoListingShowedItYet) {
  LiveNotifications live;
  shown(live, 1, 1, "listada");
  EXPECT_EQ(titles(live.take_listing()), std::vector<std::string>{"listada"});
  shown(live, 2, 2, "breve");
  live.apply(Closed{kServer, 2});
  live.apply(Closed{kServer, 1});
  // "listada" was shown already and goes at once; "breve" stays for one listing.
  EXPECT_EQ(titles(live.take_listing()), std::vector<std::string>{"breve"});
  EXPECT_TRUE(live.take_listing().empty());
}

TEST(LiveNotificationsTest, CloseCallsByUniqueOrWellKnownName) {
  LiveNotifications live;
  shown(live, 1, 1, "um");
  shown(live, 2, 2, "dois");
  live.take_listing();
  live.apply(CloseCall{":1.99", 1});  // another server's id 1: not ours
  EXPECT_EQ(live.take_listing().size(), 2u);
  live.apply(CloseCall{kServer, 1});
  live.apply(CloseCall{"org.freedesktop.Notifications", 2});
  EXPECT_TRUE(live.take_listing().empty());
}

TEST(LiveNotificationsTest, NewTextsUnderTheSameIdAreANewNotificationAndTheSameTextsAreNot) {
  LiveNotifications live;
  shown(live, 1, 4, "Download", "10%");
  const auto first = live.take_listing().at(0).key;
  shown(live, 2, 4, "Download", "10%", 4);
  EXPECT_EQ(live.take_listing().at(0).key, first);
  shown(live, 3, 4, "Download", "90%", 4);
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].key, first);
  EXPECT_EQ(listing[0].content.texts.back(), "90%");
  shown(live, 4, 4, "Download", "100%", 4);
  EXPECT_EQ(live.take_listing().size(), 1u);  // the 90% one was listed already
  // Replaced before any listing showed it: the old texts are still listed once.
  shown(live, 5, 4, "Pronto", "", 4);
  shown(live, 6, 4, "Pronto!", "", 4);
  EXPECT_EQ(titles(live.take_listing()), (std::vector<std::string>{"Pronto", "Pronto!"}));
}

TEST(LiveNotificationsTest, AServerThatLosesItsNameTakesItsNotificationsAlongAndIdsComeBackNew) {
  LiveNotifications live;
  shown(live, 1, 1, "antes");
  const auto old_key = live.take_listing().at(0).key;
  live.apply(OwnerChanged{"org.freedesktop.Notifications", kServer, ""});
  live.apply(OwnerChanged{"org.freedesktop.Notifications", "", ":1.11"});
  live.apply(Notify{":1.5", 9, 0, "org.app", "App", "depois", ""});
  live.apply(Reply{":1.5", 9, ":1.11", 1});
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].key, old_key);
  // A Closed of the old server for the reused id does not touch the new one.
  live.apply(Closed{kServer, 1});
  EXPECT_EQ(live.take_listing().size(), 1u);
}

TEST(LiveNotificationsTest, TheGtkRouteIsKeyedByAppAndIdAndGoesWithItsServer) {
  LiveNotifications live;
  live.apply(GtkAdd{"org.example.Chat", "n1", "Oi", "tudo bem?"});
  live.apply(GtkAdd{"org.example.Mail", "n1", "Email", ""});
  auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_TRUE(listing[0].label_from_desktop_entry);
  EXPECT_EQ(listing[0].content,
            (NotificationContent{"org.example.Chat", std::nullopt, {"Oi", "tudo bem?"}}));
  live.apply(GtkRemove{"org.example.Mail", "n1"});
  live.apply(GtkAdd{"org.example.Chat", "n1", "Oi", "tudo bem?"});
  listing = live.take_listing();
  ASSERT_EQ(listing.size(), 1u);
  live.apply(OwnerChanged{"org.gtk.Notifications", ":1.20", ""});
  EXPECT_TRUE(live.take_listing().empty());
}

TEST(LiveNotificationsTest, FloodsStayBounded) {
  LiveNotifications live;
  for (std::uint32_t serial = 1; serial <= 3 * kMaxPendingNotifyCalls; ++serial) {
    live.apply(Notify{":1.5", serial, 0, "a", "A", "t", ""});
  }
  EXPECT_EQ(live.pending_calls(), kMaxPendingNotifyCalls);
  // The oldest calls were dropped; the newest still match their replies.
  live.apply(Reply{":1.5", 1, kServer, 1});
  live.apply(Reply{":1.5", 3 * kMaxPendingNotifyCalls, kServer, 2});
  EXPECT_EQ(live.take_listing().size(), 1u);

  for (std::uint32_t n = 0; n < kMaxLiveNotifications + 50; ++n) {
    live.apply(GtkAdd{"app", std::to_string(n), "t" + std::to_string(n), ""});
  }
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), kMaxLiveNotifications);
  EXPECT_EQ(listing.back().content.texts.front(), "t" + std::to_string(kMaxLiveNotifications + 49));
  // A dropped entry's slot is free again.
  live.apply(GtkRemove{"app", "0"});
  live.apply(GtkAdd{"app", "0", "t0", ""});
  EXPECT_EQ(live.take_listing().back().content.texts.front(), "t0");
}

}  // namespace
}  // namespace j4::capture
