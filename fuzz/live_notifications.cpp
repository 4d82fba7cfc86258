// The list of live notifications kept from bus events, under any sequence of
// events and times. Listings come in key order, within the bounds, with
// distinct keys; a key's content comes in the first listing that shows it and
// later ones give the key alone, and once gone it does not come back. What
// each slot (server and id, or gtk app and id) and each stack tag of an app
// showed last since the last listing (a gtk notification, or a Notify call
// that its reply named) is in the next listing, whatever closed it meanwhile,
// unless a flood filled the list or it was an unchanged update of one listed;
// so is each Notify call that expected no reply.
// A listing taken again at once holds the same keys less the closed ones, and
// a third one the same again. The calls waiting and the entries stay within
// their count and byte bounds, also in a flood of texts at their 64 KiB cut;
// no call waits past its time-out or its server's name; and once every server
// is gone, the list holds nothing.

#include "capture/live_notifications.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "capture/captured_notification.hpp"
#include "fuzz_check.hpp"

namespace {

namespace capture = j4::capture;
namespace event = capture::bus_event;

// Small alphabets, so that events meet the same callers, servers and ids.
std::string caller(FuzzedDataProvider& input) {
  return input.PickValueInArray<const char*>({":1.1", ":1.2", ""});
}
std::string server(FuzzedDataProvider& input) {
  return input.PickValueInArray<const char*>({":1.10", ":1.11"});
}
std::uint32_t number(FuzzedDataProvider& input) { return input.ConsumeIntegralInRange(0u, 3u); }
std::string text(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.PickValueInArray<const char*>({"", "a", "b"});
  return input.ConsumeRandomLengthString(16);
}

capture::NotificationContent content_of(const std::string& source_app, const std::string& name,
                                        const std::string& title, const std::string& text,
                                        bool from_gtk) {
  capture::NotificationContent content;
  content.source_app = source_app;
  if (!from_gtk && !name.empty()) content.display_name = name;
  content.texts = {title, text};
  return content;
}

struct Expected {
  capture::NotificationContent content;
  bool from_gtk = false;
  std::string stack_tag;  // with the server and the app name: the tag's slot
  std::string server;
  std::string app_name;
};

// Where a notification is shown: its route's owner (server or gtk app) and id.
using Slot = std::pair<std::string, std::string>;

class Run {
 public:
  void apply(const capture::BusEvent& any) {
    live_.apply(any, now_ms_);
    FUZZ_CHECK(live_.pending_calls() <= capture::kMaxPendingNotifyCalls);
    FUZZ_CHECK(live_.pending_bytes() <= capture::kMaxPendingNotifyBytes);
    FUZZ_CHECK(live_.entry_bytes() <= capture::kMaxLiveNotificationBytes);
    if (const auto* changed = std::get_if<event::OwnerChanged>(&any);
        changed != nullptr && changed->name == capture::kFreedesktopNotificationsName &&
        !changed->old_owner.empty()) {
      FUZZ_CHECK(live_.pending_calls() == 0);
    }
  }

  void wait(FuzzedDataProvider& input) {
    now_ms_ +=
        input.ConsumeIntegralInRange<std::int64_t>(0, 2 * capture::kPendingNotifyCallTimeoutMs);
  }

  // A Notify call that expects no reply: shown from the call, under a slot of
  // its own (it stands in for nothing and nothing stands in for it).
  void notify_one_way(FuzzedDataProvider& input) {
    event::Notify call{caller(input), number(input), number(input), text(input), text(input),
                       text(input),   text(input),   "t1",          true};
    apply(call);
    shown_[{"one-way " + std::to_string(++one_way_), ""}] = {
        content_of(call.source_app, call.app_name, call.title, call.text, false), false, "", "",
        call.app_name};
    // Each is an entry of its own: enough of them between two listings fill
    // the list as a flood does (the other slots are a few).
    if (++one_way_since_listing_ >= capture::kMaxLiveNotifications - 64) flooded_ = true;
  }

  // A Notify call and, when `answered`, its reply naming `id`.
  void notify(FuzzedDataProvider& input, bool answered) {
    event::Notify call{caller(input), number(input),
                       number(input), text(input),
                       text(input),   text(input),
                       text(input),   input.PickValueInArray<const char*>({"", "", "t1", "t2"})};
    apply(call);
    if (!answered) return;
    const std::string from = server(input);
    const std::uint32_t id = number(input);
    apply(event::Reply{call.caller, call.serial, from, id});
    if (!call.stack_tag.empty()) {
      // It stands in for what the app showed under the tag since the listing.
      std::erase_if(shown_, [&](const auto& item) {
        const Expected& earlier = item.second;
        return !earlier.from_gtk && earlier.stack_tag == call.stack_tag && earlier.server == from &&
               earlier.app_name == call.app_name;
      });
    }
    shown_[{"freedesktop " + from, std::to_string(id)}] = {
        content_of(call.source_app, call.app_name, call.title, call.text, false), false,
        call.stack_tag, from, call.app_name};
  }

  // A reply of its own, which may answer a call made without one: what it
  // shows is unknown, and it may stand in for what its slot or a tag of its
  // server showed.
  void reply(FuzzedDataProvider& input) {
    const event::Reply answer{caller(input), number(input), server(input),
                              input.ConsumeBool() ? std::optional(number(input)) : std::nullopt};
    apply(answer);
    if (!answer.id) return;
    shown_.erase({"freedesktop " + answer.sender, std::to_string(*answer.id)});
    std::erase_if(shown_, [&](const auto& item) {
      return !item.second.stack_tag.empty() && item.second.server == answer.sender;
    });
  }

  void gtk_add(FuzzedDataProvider& input) {
    event::GtkAdd add{input.PickValueInArray<const char*>({"org.a", "org.b"}),
                      input.PickValueInArray<const char*>({"1", "2"}), text(input), text(input)};
    apply(add);
    shown_[{"gtk " + add.app_id, add.id}] = {content_of(add.app_id, "", add.title, add.text, true),
                                             true, "", "", ""};
  }

  // More notifications than the list keeps.
  void flood() {
    for (std::size_t i = 0; i <= capture::kMaxLiveNotifications; ++i) {
      apply(event::GtkAdd{"org.flood", std::to_string(i), "t", "x"});
    }
    flooded_ = true;
  }

  // Calls and notifications with every text at its cut, more than the bytes
  // bounds keep: calls made before any reply, then answered; then calls each
  // answered at once.
  void flood_of_large_texts() {
    const std::string big(capture::kMaxCapturedTextBytes, 'x');
    const auto call = [&](std::uint32_t serial) {
      const std::string n = std::to_string(serial);
      return event::Notify{":1.3", serial, 0, big, big, n, big, n + big};
    };
    constexpr std::uint32_t kWaiting = 60;
    for (std::uint32_t serial = 1; serial <= kWaiting; ++serial) apply(call(serial));
    for (std::uint32_t serial = 1; serial <= kWaiting; ++serial) {
      apply(event::Reply{":1.3", serial, ":1.10", 100 + serial});
    }
    for (std::uint32_t serial = kWaiting + 1; serial <= kWaiting + 100; ++serial) {
      apply(call(serial));
      apply(event::Reply{":1.3", serial, ":1.10", 100 + serial});
    }
    flooded_ = true;
  }

  void list() {
    const std::vector<capture::LiveNotification> listing = live_.take_listing();
    check_listing(listing);
    if (!flooded_) {
      for (const auto& [slot, shown] : shown_) {
        // An update of a live notification with the same texts leaves it as
        // it was shown, so only the texts and the route are compared; and
        // when it was listed already, it has been seen.
        const auto same = [&](const capture::LiveNotification& live) {
          const capture::LiveNotification& first = first_.at(live.key);
          return first.content.texts == shown.content.texts &&
                 first.label_from_desktop_entry == shown.from_gtk &&
                 (!shown.from_gtk || first.content.source_app == shown.content.source_app);
        };
        FUZZ_CHECK(std::ranges::any_of(listing, same) || std::ranges::any_of(last_listing_, same));
      }
    }
    shown_.clear();
    flooded_ = false;
    one_way_since_listing_ = 0;

    // Taken again at once: the same keys less those closed meanwhile.
    const std::vector<capture::LiveNotification> again = live_.take_listing();
    check_listing(again);
    std::set<std::uint32_t> keys;
    for (const capture::LiveNotification& live : listing) keys.insert(live.key);
    for (const capture::LiveNotification& live : again) FUZZ_CHECK(keys.contains(live.key));
    FUZZ_CHECK(live_.take_listing() == again);
    last_listing_ = again;
  }

  // Every server gone: what a listing has not shown yet is listed once, and
  // then nothing is held.
  void end() {
    for (const char* server : {":1.10", ":1.11"}) {
      apply(event::OwnerChanged{capture::kFreedesktopNotificationsName, server, ""});
    }
    apply(event::OwnerChanged{capture::kGtkNotificationsName, ":1.20", ""});
    check_listing(live_.take_listing());
    FUZZ_CHECK(live_.take_listing().empty());
    FUZZ_CHECK(live_.entry_bytes() == 0);
    FUZZ_CHECK(live_.pending_calls() == 0 && live_.pending_bytes() == 0);
  }

 private:
  void check_listing(const std::vector<capture::LiveNotification>& listing) {
    FUZZ_CHECK(listing.size() <= capture::kMaxLiveNotifications);
    std::set<std::uint32_t> now;
    for (std::size_t i = 0; i < listing.size(); ++i) {
      const capture::LiveNotification& live = listing[i];
      FUZZ_CHECK(live.key != 0);
      if (i > 0) FUZZ_CHECK(listing[i - 1].key < live.key);
      now.insert(live.key);
      if (first_.contains(live.key)) {
        // Listed before: the key alone.
        FUZZ_CHECK(live == (capture::LiveNotification{live.key, {}, false}));
        FUZZ_CHECK(previous_.contains(live.key));  // gone keys stay gone
      } else {
        FUZZ_CHECK(live.content.texts.size() == 2);
        first_[live.key] = live;
      }
    }
    previous_ = std::move(now);
  }

  capture::LiveNotifications live_;
  std::int64_t now_ms_ = 0;
  // What each slot showed last since the last listing.
  std::map<Slot, Expected> shown_;
  std::vector<capture::LiveNotification> last_listing_;
  bool flooded_ = false;
  std::uint64_t one_way_ = 0;
  std::size_t one_way_since_listing_ = 0;
  // What the first listing that showed each key gave.
  std::map<std::uint32_t, capture::LiveNotification> first_;
  std::set<std::uint32_t> previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Run run;
  // A flood fills the list, and each listing then checks a thousand entries;
  // a flood of large texts copies some 50 MB: all are bounded per input to
  // keep the runs quick.
  int floods = 0;
  int large_floods = 0;
  int listings = 0;
  while (input.remaining_bytes() > 0) {
    // Events mostly, a listing now and then, a flood seldom.
    const int choice = input.ConsumeIntegralInRange<int>(0, 23);
    switch (choice) {
      case 0:
        run.notify(input, true);
        break;
      case 1:
        run.notify(input, false);
        break;
      case 2:
        run.reply(input);
        break;
      case 3:
        run.apply(event::CloseCall{input.PickValueInArray<const char*>(
                                       {":1.10", ":1.11", "org.freedesktop.Notifications", ""}),
                                   number(input)});
        break;
      case 4:
        run.apply(event::Closed{server(input), number(input)});
        break;
      case 5:
        run.gtk_add(input);
        break;
      case 6:
        run.apply(event::GtkRemove{input.PickValueInArray<const char*>({"org.a", "org.b"}),
                                   input.PickValueInArray<const char*>({"1", "2"})});
        break;
      case 7:
        run.apply(event::OwnerChanged{
            input.PickValueInArray<const char*>(
                {capture::kFreedesktopNotificationsName, capture::kGtkNotificationsName}),
            input.PickValueInArray<const char*>({"", ":1.10", ":1.11"}),
            input.PickValueInArray<const char*>({"", ":1.10", ":1.11"})});
        break;
      case 8:
        if (floods++ < 1) run.flood();
        break;
      case 9:
      case 10:
      case 11:
        if (listings++ < 12) run.list();
        break;
      case 12:
        run.wait(input);
        break;
      case 14:
        run.notify_one_way(input);
        break;
      case 13:
        // Rarer still: it takes most of a run's time.
        if (input.ConsumeIntegralInRange(0, 3) == 0 && large_floods++ < 1) {
          run.flood_of_large_texts();
        }
        break;
      default:
        if (choice % 2 == 0) {
          run.notify(input, true);
        } else {
          run.gtk_add(input);
        }
        break;
    }
  }
  run.list();
  run.end();
  return 0;
}
