#pragma once
// The notifications the servers on the session bus show now, kept from the
// bus events the monitor reads, in the form the capture loop lists.
//
// Each notification gets a key of its own from a 32-bit counter: a restarted
// server hands out its ids again, and an update that changes the texts is a
// new message. A notification that closes (or whose server goes away) before
// a listing has shown it stays until one listing has, so that one that lives
// less than a pass is still captured.
//
// The list samples what is shown, as the capture passes do: an update (new
// texts under the same id, or a notification under the same stack tag of the
// same app) that comes before a listing has shown the earlier one takes its
// place, so that a slot gives at most one record a pass.
//
// When the list is full, the oldest entry that a listing has shown makes room;
// with none, the new one is not kept, so that a flood never pushes out what no
// listing has shown yet.
//
// Not thread-safe: the monitor guards it with a mutex.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capture/notification_bus_events.hpp"
#include "capture/notification_listener.hpp"

namespace j4::capture {

// Bounds that keep a client that floods the bus from growing the lists.
inline constexpr std::size_t kMaxLiveNotifications = 1000;
inline constexpr std::size_t kMaxPendingNotifyCalls = 256;

struct LiveNotification {
  std::uint32_t key = 0;
  // display_name: the app name the call gave; nothing on the gtk route (and
  // for an empty app name).
  NotificationContent content;
  // The gtk route carries no label: it comes from the app's desktop entry.
  bool label_from_desktop_entry = false;
  friend bool operator==(const LiveNotification&, const LiveNotification&) = default;
};

class LiveNotifications {
 public:
  void apply(const BusEvent& event);

  // Every notification shown now and every one closed since the last
  // listing, in the order they came; the closed ones are then forgotten.
  std::vector<LiveNotification> take_listing();

  std::size_t pending_calls() const { return pending_.size(); }

 private:
  enum class Route : std::uint8_t { Freedesktop, Gtk };
  struct Entry {
    Route route = Route::Freedesktop;
    std::string owner;  // the server's unique name, or the gtk app id
    std::string id;     // the server's id in decimal, or the gtk id
    std::string source_app;
    std::string app_name;
    std::string title;
    std::string text;
    std::string stack_tag;  // freedesktop route only; may be empty
    bool closed = false;
    bool listed = false;
  };
  using Index = std::map<std::pair<std::string, std::string>, std::uint32_t>;
  // (server, app name, stack tag) of the newest entry shown under a tag.
  using TagIndex = std::map<std::tuple<std::string, std::string, std::string>, std::uint32_t>;
  using Entries = std::map<std::uint32_t, Entry>;

  void on_reply(const bus_event::Reply& reply);
  // Shows `entry` under the index slot (owner, id): an entry there with the
  // same texts stays as it is; one with other texts goes, as does an unlisted
  // entry of the same app under the same stack tag, and the new one gets a
  // fresh key (or is not kept when the list is full of unlisted entries).
  void show(Index& index, Entry entry);
  // Frees a place for one more entry; false when every entry is unlisted.
  bool make_room();
  void close(Index& index, const std::pair<std::string, std::string>& slot);
  void close_all(Route route, const std::string& owner);
  void close_key(std::uint32_t key);
  // Removes the entry and whatever index still points at it.
  void forget(Entries::iterator entry);
  static TagIndex::key_type tag_slot(const Entry& entry);
  std::uint32_t next_key();
  void remember_pending(const bus_event::Notify& notify);

  Entries entries_;    // by key: the order they came
  Index freedesktop_;  // (server, id) of live entries
  Index gtk_;          // (app id, id) of live entries
  TagIndex tags_;
  std::size_t listed_ = 0;  // entries with `listed` set
  // Notify calls waiting for their reply, by (caller, serial), and the same
  // calls by arrival, so that the oldest can be dropped.
  using CallId = std::pair<std::string, std::uint32_t>;
  struct PendingCall {
    bus_event::Notify notify;
    std::uint64_t arrival = 0;
  };
  std::map<CallId, PendingCall> pending_;
  std::map<std::uint64_t, CallId> pending_by_arrival_;
  std::uint64_t arrivals_ = 0;
  std::uint32_t last_key_ = 0;
};

}  // namespace j4::capture
