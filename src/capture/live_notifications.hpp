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
// A listing hands over the texts of what it shows first: the capture loop
// reads each key once. From then on the list keeps of a notification only its
// slot and a digest of its title and text, which tells an update with other
// texts (a new notification) from one with the same texts (not new).
//
// When the list is full (by count or by bytes), the oldest entries that a
// listing has shown make room; with none left, the new one is not kept, so
// that a flood never pushes out what no listing has shown yet.
//
// A Notify call is kept until its reply names the notification, an error
// refuses it, or the server loses its name. When the calls waiting fill their
// bounds, those older than kPendingNotifyCallTimeoutMs make room; with none,
// the newest is not kept: the server answers the oldest first, so the first
// ones of a flood are the ones captured.
//
// A Notify call that asks for no reply is shown from the call itself, at once:
// no reply will name it. It is keyed by its caller and serial, never waits
// with the calls above, nor counts in their bounds. The server's id for it is
// never seen, so nothing can close, update or stack in place of it: it is
// taken as closed at once, listed once and then forgotten, and it stands in
// for nothing either (each such call is one record).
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
#include "core/util/crypto.hpp"

namespace j4::capture {

// Bounds that keep a client that floods the bus from growing the lists. The
// byte bounds count the texts held (a call's caller and texts; an entry's
// texts and the copies of its slot and stack tag in the indexes); the counts
// bound the rest, under 1 KiB a call or entry. With every text at its cut of
// 64 KiB a call holds 320 KiB and an entry no listing has shown yet 448 KiB,
// so that the whole list holds at most 48 MiB of texts: some 50 such calls
// waiting and 70 such entries between two listings. Calls and entries whose
// texts are under 16 KiB in all meet the counts first.
inline constexpr std::size_t kMaxLiveNotifications = 1000;
inline constexpr std::size_t kMaxLiveNotificationBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxPendingNotifyCalls = kMaxLiveNotifications;
inline constexpr std::size_t kMaxPendingNotifyBytes = std::size_t{16} << 20;
// How long a caller waits for the reply by default (libdbus and GDBus): a
// call never answered (a server that hangs, or dies without a reply) must not
// hold its place for good, but a slow server may still answer one later, so
// only a full list lets older calls go.
inline constexpr std::int64_t kPendingNotifyCallTimeoutMs = 25'000;

struct LiveNotification {
  std::uint32_t key = 0;
  // Given by the first listing that shows the notification; empty (no source
  // app, label or texts) in later ones. display_name: the app name the call
  // gave; nothing on the gtk route (and for an empty app name).
  NotificationContent content;
  // The gtk route carries no label: it comes from the app's desktop entry.
  bool label_from_desktop_entry = false;
  friend bool operator==(const LiveNotification&, const LiveNotification&) = default;
};

class LiveNotifications {
 public:
  // `now_ms`: a monotonic time of the event, which ages the calls waiting.
  void apply(const BusEvent& event, std::int64_t now_ms);

  // Every notification shown now and every one closed since the last
  // listing, in the order they came; the closed ones are then forgotten.
  std::vector<LiveNotification> take_listing();

  std::size_t pending_calls() const { return pending_.size(); }
  // What the bounds count, in bytes: of the calls waiting, of the entries.
  std::size_t pending_bytes() const { return pending_bytes_; }
  std::size_t entry_bytes() const { return entry_bytes_; }

 private:
  // OneWay: a Notify call that expects no reply, in no index.
  enum class Route : std::uint8_t { Freedesktop, Gtk, OneWay };
  struct Entry {
    Route route = Route::Freedesktop;
    // The server's unique name, the gtk app id, or a one-way call's caller.
    std::string owner;
    // The server's id in decimal, the gtk id, or a one-way call's serial.
    std::string id;
    // Until a listing has shown the entry; then empty.
    std::string source_app;
    std::string app_name;
    std::string title;
    std::string text;
    std::string stack_tag;  // freedesktop route only; may be empty
    // Of title and text, once a listing has shown the entry.
    core::Sha256Digest texts_digest{};
    bool closed = false;
    bool listed = false;
  };
  using Index = std::map<std::pair<std::string, std::string>, std::uint32_t>;
  // (server, app name, stack tag) of the newest unlisted entry under a tag.
  using TagIndex = std::map<std::tuple<std::string, std::string, std::string>, std::uint32_t>;
  using Entries = std::map<std::uint32_t, Entry>;

  void on_reply(const bus_event::Reply& reply);
  // Keeps a call that expects no reply as an entry closed at once (or not at
  // all when the list is full of unlisted entries).
  void show_one_way(const bus_event::Notify& notify);
  // Shows `entry` under the index slot (owner, id): an entry there with the
  // same texts stays as it is; one with other texts goes, as does an unlisted
  // entry of the same app under the same stack tag, and the new one gets a
  // fresh key (or is not kept when the list is full of unlisted entries).
  void show(Index& index, Entry entry);
  // Frees room for one more entry of `bytes`, forgetting the oldest listed
  // entries; false (and nothing forgotten) when the unlisted ones leave none.
  bool make_room(std::size_t bytes);
  // Moves the entry's content into `live` and keeps its digest in its place.
  void mark_listed(std::uint32_t key, Entry& entry, LiveNotification& live);
  void close(Index& index, const std::pair<std::string, std::string>& slot);
  void close_all(Route route, const std::string& owner);
  void close_key(std::uint32_t key);
  // Removes the entry and whatever index still points at it.
  void forget(Entries::iterator entry);
  static TagIndex::key_type tag_slot(const Entry& entry);
  static std::size_t held_bytes(const Entry& entry);
  static core::Sha256Digest digest_of_texts(const std::string& title, const std::string& text);
  std::uint32_t next_key();

  // Notify calls waiting for their reply, by (caller, serial), and the same
  // calls by arrival, so that those that waited too long leave first.
  using CallId = std::pair<std::string, std::uint32_t>;
  struct PendingCall {
    bus_event::Notify notify;  // without its caller, which the key holds
    std::uint64_t arrival = 0;
    std::int64_t arrived_ms = 0;
    std::size_t bytes = 0;
  };
  using Pending = std::map<CallId, PendingCall>;
  void remember_pending(const bus_event::Notify& notify, std::int64_t now_ms);
  void forget_pending(Pending::iterator call);
  void expire_pending(std::int64_t now_ms);

  Entries entries_;    // by key: the order they came
  Index freedesktop_;  // (server, id) of live entries
  Index gtk_;          // (app id, id) of live entries
  TagIndex tags_;
  std::size_t listed_ = 0;  // entries with `listed` set
  std::size_t entry_bytes_ = 0;
  std::size_t listed_bytes_ = 0;  // the part of entry_bytes_ that listed entries hold
  std::uint32_t last_key_ = 0;

  Pending pending_;
  std::map<std::uint64_t, Pending::iterator> pending_by_arrival_;
  std::uint64_t arrivals_ = 0;
  std::size_t pending_bytes_ = 0;
};

}  // namespace j4::capture
