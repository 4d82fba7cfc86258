#include "capture/live_notifications.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/captured_notification.hpp"

namespace j4::capture {
namespace {

using namespace bus_event;

constexpr const char* kServer = ":1.10";
constexpr const char* kListedBefore = "(listed before)";

// The list with the events' monotonic time kept by the test.
class Live : public LiveNotifications {
 public:
  void apply(const BusEvent& event) { LiveNotifications::apply(event, now_ms); }
  std::int64_t now_ms = 0;
};

// A Notify call from ":1.5" with serial `serial` and its reply from kServer.
void shown(Live& live, std::uint32_t serial, std::uint32_t id, std::string title,
           std::string text = "", std::uint32_t replaces = 0) {
  live.apply(Notify{":1.5", serial, replaces, "org.app", "App", std::move(title), std::move(text)});
  live.apply(Reply{":1.5", serial, kServer, id});
}

// The titles listed; kListedBefore for a notification an earlier listing gave.
std::vector<std::string> titles(const std::vector<LiveNotification>& listing) {
  std::vector<std::string> out;
  for (const auto& n : listing) {
    out.push_back(n.content.texts.empty() ? kListedBefore : n.content.texts.front());
  }
  return out;
}

TEST(LiveNotificationsTest, ANotifyCallIsLiveOnceItsReplyNamesIt) {
  Live live;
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
  // Still shown: listed again under the same key, without the content given.
  EXPECT_EQ(live.take_listing(), (std::vector<LiveNotification>{{listing[0].key, {}, false}}));
}

// A Notify call that asks for no reply (busctl --expect-reply=no, dbus-python's
// ignore_reply) gets none: it is shown from the call, listed once, and no
// event about a server id can reach it.
TEST(LiveNotificationsTest, ACallThatExpectsNoReplyIsListedOnceFromTheCallItself) {
  const auto one_way = [](std::uint32_t serial, std::string title, std::string tag = "") {
    Notify call{":1.5", serial, 0, "org.app", "App", std::move(title), "corpo", std::move(tag)};
    call.no_reply_expected = true;
    return call;
  };
  Live live;
  live.apply(one_way(7, "sem resposta"));
  EXPECT_EQ(live.pending_calls(), 0u);
  EXPECT_EQ(live.pending_bytes(), 0u);
  // Events about server ids, a reply to its serial and a Notify from another
  // caller with the same serial change nothing of it.
  live.apply(Reply{":1.5", 7, kServer, 7});
  live.apply(Closed{kServer, 7});
  live.apply(CloseCall{"org.freedesktop.Notifications", 7});
  live.apply(one_way(7, "outro chamador"));
  auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].content, (NotificationContent{"org.app", "App", {"sem resposta", "corpo"}}));
  EXPECT_FALSE(listing[0].label_from_desktop_entry);
  EXPECT_EQ(titles(listing)[1], "outro chamador");
  EXPECT_TRUE(live.take_listing().empty());

  // Each is a record of its own, stack tag or not, and a server that goes
  // away takes none of them before a listing has shown them.
  live.apply(one_way(8, "Volume 10%", "volume"));
  live.apply(one_way(9, "Volume 20%", "volume"));
  live.apply(OwnerChanged{kFreedesktopNotificationsName, kServer, ""});
  EXPECT_EQ(titles(live.take_listing()), (std::vector<std::string>{"Volume 10%", "Volume 20%"}));
  EXPECT_EQ(live.entry_bytes(), 0u);
}

TEST(LiveNotificationsTest, ABurstOfCallsThatExpectNoReplyHoldsUpNoLaterCall) {
  Live live;
  for (std::uint32_t serial = 1; serial <= kMaxPendingNotifyCalls; ++serial) {
    Notify call{":1.5", serial, 0, "a", "A", "burst " + std::to_string(serial), ""};
    call.no_reply_expected = true;
    live.apply(call);
  }
  EXPECT_EQ(live.pending_calls(), 0u);
  const auto burst = titles(live.take_listing());
  ASSERT_EQ(burst.size(), kMaxPendingNotifyCalls);
  EXPECT_EQ(burst.back(), "burst " + std::to_string(kMaxPendingNotifyCalls));
  // The next pass's notifications are kept as ever.
  for (std::uint32_t n = 1; n <= 10; ++n) {
    shown(live, kMaxPendingNotifyCalls + n, n, "depois " + std::to_string(n));
  }
  EXPECT_EQ(live.take_listing().size(), 10u);
}

TEST(LiveNotificationsTest, ARefusedCallShowsNothingAndAnEmptyAppNameGivesNoLabel) {
  Live live;
  live.apply(Notify{":1.5", 1, 0, "org.app", "", "t", ""});
  live.apply(Reply{":1.5", 1, kServer, std::nullopt});
  EXPECT_TRUE(live.take_listing().empty());
  EXPECT_EQ(live.pending_calls(), 0u);
  live.apply(Notify{":1.5", 2, 0, "org.app", "", "t", ""});
  live.apply(Reply{":1.5", 2, kServer, 1});
  EXPECT_EQ(live.take_listing().at(0).content.display_name, std::nullopt);
}

TEST(LiveNotificationsTest, AClosedNotificationIsListedOnceMoreIfNoListingShowedItYet) {
  Live live;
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
  Live live;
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
  Live live;
  shown(live, 1, 4, "Download", "10%");
  const auto first = live.take_listing().at(0).key;
  // Listed, it keeps a digest of its texts in their place: the same texts
  // are the same notification, the same bytes split otherwise are not.
  shown(live, 2, 4, "Download", "10%", 4);
  EXPECT_EQ(live.take_listing().at(0).key, first);
  shown(live, 30, 4, "Download1", "0%", 4);
  const auto split = live.take_listing();
  ASSERT_EQ(split.size(), 1u);
  EXPECT_NE(split[0].key, first);
  EXPECT_EQ(split[0].content.texts, (std::vector<std::string>{"Download1", "0%"}));
  shown(live, 3, 4, "Download", "90%", 4);
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].key, first);
  EXPECT_EQ(listing[0].content.texts.back(), "90%");
  shown(live, 4, 4, "Download", "100%", 4);
  EXPECT_EQ(live.take_listing().size(), 1u);  // the 90% one was listed already
  // Replaced before any listing showed it: only what the slot shows last is
  // listed, also when it then closes.
  shown(live, 5, 4, "Pronto", "", 4);
  shown(live, 6, 4, "Pronto!", "", 4);
  EXPECT_EQ(titles(live.take_listing()), std::vector<std::string>{"Pronto!"});
  for (std::uint32_t serial = 7; serial < 27; ++serial) {
    shown(live, serial, 4, "Download", std::to_string(serial) + "%", 4);
  }
  live.apply(Closed{kServer, 4});
  const auto last = live.take_listing();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].content.texts.back(), "26%");
  EXPECT_TRUE(live.take_listing().empty());
}

TEST(LiveNotificationsTest, AStackTagReplacesWhatTheSameAppShowedUnderItBeforeAnyListing) {
  auto tagged = [](std::uint32_t serial, std::string app, std::string title, std::string tag) {
    return Notify{":1.5",         serial,           0,  "org.app",
                  std::move(app), std::move(title), "", std::move(tag)};
  };
  Live live;
  // As dunst does: the replaced one closes before the reply names the new id.
  live.apply(tagged(1, "Som", "Volume 10%", "volume"));
  live.apply(Reply{":1.5", 1, kServer, 1});
  live.apply(tagged(2, "Som", "Volume 20%", "volume"));
  live.apply(Closed{kServer, 1});
  live.apply(Reply{":1.5", 2, kServer, 2});
  // A server that keeps both: the later one still stands for the tag.
  live.apply(tagged(3, "Som", "Volume 30%", "volume"));
  live.apply(Reply{":1.5", 3, kServer, 3});
  // Another app, or no tag: notifications of their own.
  live.apply(tagged(4, "Brilho", "Brilho 50%", "volume"));
  live.apply(Reply{":1.5", 4, kServer, 4});
  live.apply(tagged(5, "Som", "Sem etiqueta", ""));
  live.apply(Reply{":1.5", 5, kServer, 5});
  EXPECT_EQ(titles(live.take_listing()),
            (std::vector<std::string>{"Volume 30%", "Brilho 50%", "Sem etiqueta"}));

  // What a listing showed was captured: it stays until it closes.
  live.apply(tagged(6, "Som", "Volume 40%", "volume"));
  live.apply(Reply{":1.5", 6, kServer, 6});
  EXPECT_EQ(titles(live.take_listing()),
            (std::vector<std::string>{kListedBefore, kListedBefore, kListedBefore, "Volume 40%"}));
}

TEST(LiveNotificationsTest, AServerThatLosesItsNameTakesItsNotificationsAlongAndIdsComeBackNew) {
  Live live;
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
  Live live;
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
  Live live;
  for (std::uint32_t serial = 1; serial <= 3 * kMaxPendingNotifyCalls; ++serial) {
    live.apply(Notify{":1.5", serial, 0, "a", "A", "t" + std::to_string(serial), ""});
  }
  EXPECT_EQ(live.pending_calls(), kMaxPendingNotifyCalls);
  // The newest calls were not kept; the oldest still match their replies.
  live.apply(Reply{":1.5", 3 * kMaxPendingNotifyCalls, kServer, 2});
  live.apply(Reply{":1.5", 1, kServer, 1});
  EXPECT_EQ(titles(live.take_listing()), std::vector<std::string>{"t1"});

  for (std::uint32_t n = 0; n < kMaxLiveNotifications + 50; ++n) {
    live.apply(GtkAdd{"app", std::to_string(n), "t" + std::to_string(n), ""});
  }
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), kMaxLiveNotifications);
  EXPECT_EQ(listing.back().content.texts.front(), "t" + std::to_string(kMaxLiveNotifications - 1));
  // A removed entry's slot is free again.
  live.apply(GtkRemove{"app", "0"});
  live.apply(GtkAdd{"app", "0", "t0", ""});
  EXPECT_EQ(live.take_listing().back().content.texts.front(), "t0");
}

TEST(LiveNotificationsTest, AFloodMakesRoomFromListedNotificationsAndNeverFromUnlistedOnes) {
  Live live;
  for (int n = 0; n < 10; ++n) live.apply(GtkAdd{"app", "old" + std::to_string(n), "old", ""});
  live.take_listing();
  // More than fit between two listings: the ones listed already make room,
  // then the flood's excess is not kept.
  for (std::size_t n = 0; n < kMaxLiveNotifications + 300; ++n) {
    live.apply(GtkAdd{"app", std::to_string(n), "new " + std::to_string(n), ""});
  }
  const auto first = live.take_listing();
  ASSERT_EQ(first.size(), kMaxLiveNotifications);
  EXPECT_EQ(titles(first).front(), "new 0");
  EXPECT_EQ(titles(first).back(), "new " + std::to_string(kMaxLiveNotifications - 1));

  // Once listed, the oldest make room for the next ones.
  live.apply(GtkAdd{"app", "later", "later", ""});
  const auto listing = live.take_listing();
  ASSERT_EQ(listing.size(), kMaxLiveNotifications);
  EXPECT_EQ(listing.front().key, first[1].key);
  EXPECT_EQ(titles(listing).back(), "later");
}

// The server answers in the order the calls came, `lag` calls behind the
// flood: the first ones of the flood are captured, whatever comes after.
TEST(LiveNotificationsTest, AFloodOfCallsAnsweredInOrderIsCapturedFromItsFirstCall) {
  struct Case {
    const char* name;
    std::uint32_t calls;
    std::uint32_t lag;
  };
  for (const Case& c : {Case{"answered after the whole flood", 5000, 5000},
                        Case{"answered 300 calls behind", 1500, 300}}) {
    SCOPED_TRACE(c.name);
    Live live;
    for (std::uint32_t serial = 1; serial <= c.calls + c.lag; ++serial) {
      if (serial <= c.calls) {
        live.apply(Notify{":1.5", serial, 0, "a", "A", "flood " + std::to_string(serial - 1), ""});
      }
      if (serial > c.lag) live.apply(Reply{":1.5", serial - c.lag, kServer, serial - c.lag});
    }
    std::vector<std::string> first;
    for (std::size_t n = 0; n < kMaxLiveNotifications; ++n) {
      first.push_back("flood " + std::to_string(n));
    }
    EXPECT_EQ(titles(live.take_listing()), first);
    EXPECT_EQ(live.pending_calls(), 0u);
  }
}

TEST(LiveNotificationsTest, TheCallsWaitingAreBoundedByCountAndByBytesAndTheNewestIsNotKept) {
  struct Case {
    const char* name;
    std::string text;  // of every field of the calls
    bool bytes_bound;  // the bytes fill before the count does
  };
  for (const Case& c : {Case{"short texts", "t", false},
                        Case{"64 KiB texts", std::string(kMaxCapturedTextBytes, 'x'), true}}) {
    SCOPED_TRACE(c.name);
    Live live;
    const auto call = [&](std::uint32_t serial) {
      return Notify{":1.5", serial, 0, c.text, c.text, c.text, c.text, c.text};
    };
    // Calls up to the first one not kept.
    std::uint32_t serial = 0;
    while (live.pending_calls() == serial && serial <= kMaxPendingNotifyCalls) {
      live.apply(call(++serial));
    }
    EXPECT_EQ(live.pending_calls(), serial - 1);
    EXPECT_LE(live.pending_bytes(), kMaxPendingNotifyBytes);
    if (c.bytes_bound) {
      EXPECT_LT(live.pending_calls(), kMaxPendingNotifyCalls);
      EXPECT_GT(live.pending_bytes() + 5 * c.text.size(), kMaxPendingNotifyBytes);
    } else {
      EXPECT_EQ(live.pending_calls(), kMaxPendingNotifyCalls);
    }
    // The newest has no call to answer; the first still waits for its reply.
    live.apply(Reply{":1.5", serial, kServer, 1});
    EXPECT_TRUE(live.take_listing().empty());
    live.apply(Reply{":1.5", 1, kServer, 2});
    EXPECT_EQ(live.take_listing().size(), 1u);
    // Its place is free again.
    live.apply(call(serial + 1));
    EXPECT_EQ(live.pending_calls(), serial - 1);
  }
}

TEST(LiveNotificationsTest, LargeNotificationsFillTheListByBytesAndAListingLeavesNoneOfTheirTexts) {
  const std::string big(kMaxCapturedTextBytes, 'x');
  Live live;
  // Answered one by one, so that the list, not the calls waiting, is full.
  std::uint32_t serial = 0;
  const auto flood = [&] {
    for (int n = 0; n < 200; ++n) {
      ++serial;
      const std::string title = std::to_string(serial);
      live.apply(Notify{":1.5", serial, 0, big, big, title, big, title + big});
      live.apply(Reply{":1.5", serial, kServer, serial});
      EXPECT_LE(live.entry_bytes(), kMaxLiveNotificationBytes);
    }
  };
  flood();
  auto listing = titles(live.take_listing());
  // The first ones are kept, up to the bytes bound.
  const std::size_t kept = listing.size();
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, 200u);
  for (std::size_t n = 0; n < kept; ++n) EXPECT_EQ(listing[n], std::to_string(n + 1));
  // Of what the listing showed, the list holds only the slots.
  EXPECT_LT(live.entry_bytes(), kept * 64);

  // So that as many fit again beside them.
  flood();
  listing = titles(live.take_listing());
  ASSERT_EQ(listing.size(), 2 * kept);
  EXPECT_EQ(listing[kept - 1], kListedBefore);
  EXPECT_EQ(listing[kept], "201");
}

TEST(LiveNotificationsTest, CallsNeverAnsweredLeaveAndCaptureGoesOn) {
  struct Case {
    const char* name;
    std::function<void(Live&)> unblock;
  };
  const Case cases[] = {
      {"when the caller stopped waiting",
       [](Live& live) {
         live.now_ms += kPendingNotifyCallTimeoutMs;
         shown(live, 4999, 1, "ainda recusada");
         EXPECT_TRUE(live.take_listing().empty());
         live.now_ms += 1;
       }},
      {"when the server lost its name",
       [](Live& live) {
         live.apply(OwnerChanged{kFreedesktopNotificationsName, ":1.9", kServer});
       }},
      {"when the bus refused them",
       [](Live& live) {
         for (std::uint32_t serial = 1; serial <= kMaxPendingNotifyCalls; ++serial) {
           live.apply(Reply{":1.5", serial, "org.freedesktop.DBus", std::nullopt});
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Live live;
    // A server that hangs: its calls fill what may wait for a reply.
    for (std::uint32_t serial = 1; serial <= kMaxPendingNotifyCalls; ++serial) {
      live.apply(Notify{":1.5", serial, 0, "a", "A", "sem resposta", ""});
    }
    shown(live, 5000, 1, "recusada");
    EXPECT_TRUE(live.take_listing().empty());
    c.unblock(live);
    shown(live, 5001, 2, "depois");
    EXPECT_EQ(titles(live.take_listing()), std::vector<std::string>{"depois"});
    EXPECT_EQ(live.pending_calls(), 0u);
    EXPECT_EQ(live.pending_bytes(), 0u);
  }
}

TEST(LiveNotificationsTest, ASlowServersLateAnswersAreStillCapturedWhileThereIsRoom) {
  // A burst the server takes longer to answer than its callers wait.
  Live live;
  for (std::uint32_t serial = 1; serial <= 300; ++serial) {
    live.apply(Notify{":1.5", serial, 0, "org.app", "App", "burst " + std::to_string(serial), ""});
  }
  live.now_ms += 3 * kPendingNotifyCallTimeoutMs;
  for (std::uint32_t serial = 1; serial <= 300; ++serial) {
    live.apply(Reply{":1.5", serial, kServer, serial});
  }
  const auto listed = titles(live.take_listing());
  ASSERT_EQ(listed.size(), 300u);
  EXPECT_EQ(listed.back(), "burst 300");
  EXPECT_EQ(live.pending_calls(), 0u);
}

}  // namespace
}  // namespace j4::capture
