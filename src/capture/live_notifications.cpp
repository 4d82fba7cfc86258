#include "capture/live_notifications.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

#include "core/util/always_false.hpp"

namespace j4::capture {

void LiveNotifications::apply(const BusEvent& event, std::int64_t now_ms) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, bus_event::Notify>) {
          if (e.no_reply_expected) {
            show_one_way(e);
          } else {
            remember_pending(e, now_ms);
          }
        } else if constexpr (std::is_same_v<E, bus_event::Reply>) {
          on_reply(e);
        } else if constexpr (std::is_same_v<E, bus_event::CloseCall>) {
          const std::string id = std::to_string(e.id);
          if (!e.destination.empty() && e.destination.front() == ':') {
            close(freedesktop_, {e.destination, id});
          } else {
            // Sent to the well-known name: the entries of any server with that
            // id (only the name's current owner has live entries).
            std::vector<std::pair<std::string, std::string>> slots;
            for (const auto& [slot, key] : freedesktop_) {
              if (slot.second == id) slots.push_back(slot);
            }
            for (const auto& slot : slots) close(freedesktop_, slot);
          }
        } else if constexpr (std::is_same_v<E, bus_event::Closed>) {
          close(freedesktop_, {e.server, std::to_string(e.id)});
        } else if constexpr (std::is_same_v<E, bus_event::GtkAdd>) {
          Entry entry;
          entry.route = Route::Gtk;
          entry.owner = e.app_id;
          entry.id = e.id;
          entry.source_app = e.app_id;
          entry.title = e.title;
          entry.text = e.text;
          show(gtk_, std::move(entry));
        } else if constexpr (std::is_same_v<E, bus_event::GtkRemove>) {
          close(gtk_, {e.app_id, e.id});
        } else if constexpr (std::is_same_v<E, bus_event::OwnerChanged>) {
          if (e.old_owner.empty()) return;
          if (e.name == kFreedesktopNotificationsName) {
            // The calls still waiting went to the old owner, whose replies no
            // longer reach the monitor (its rules follow the name), if it is
            // there to send any.
            while (!pending_.empty()) forget_pending(pending_.begin());
            close_all(Route::Freedesktop, e.old_owner);
          }
          if (e.name == kGtkNotificationsName) close_all(Route::Gtk, {});
        } else {
          static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
        }
      },
      event);
}

std::vector<LiveNotification> LiveNotifications::take_listing() {
  std::vector<LiveNotification> listing;
  listing.reserve(entries_.size());
  for (auto& [key, entry] : entries_) {
    LiveNotification& live = listing.emplace_back();
    live.key = key;
    if (!entry.listed) mark_listed(key, entry, live);
  }
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    auto next = std::next(entry);
    if (entry->second.closed) forget(entry);
    entry = next;
  }
  return listing;
}

void LiveNotifications::mark_listed(std::uint32_t key, Entry& entry, LiveNotification& live) {
  if (!entry.stack_tag.empty()) {
    // Only an unlisted entry is stood in for under its tag.
    if (auto tagged = tags_.find(tag_slot(entry)); tagged != tags_.end() && tagged->second == key) {
      tags_.erase(tagged);
    }
  }
  entry_bytes_ -= held_bytes(entry);
  entry.texts_digest = digest_of_texts(entry.title, entry.text);
  live.content.source_app = std::move(entry.source_app);
  if (!entry.app_name.empty()) live.content.display_name = std::move(entry.app_name);
  live.content.texts = {std::move(entry.title), std::move(entry.text)};
  live.label_from_desktop_entry = entry.route == Route::Gtk;
  // Their buffers go too: a moved-from string is not promised empty, and one
  // assigned an empty string keeps its buffer.
  for (std::string* held :
       {&entry.source_app, &entry.app_name, &entry.title, &entry.text, &entry.stack_tag}) {
    std::string().swap(*held);
  }
  entry.listed = true;
  ++listed_;
  const std::size_t bytes = held_bytes(entry);
  entry_bytes_ += bytes;
  listed_bytes_ += bytes;
}

void LiveNotifications::on_reply(const bus_event::Reply& reply) {
  auto pending = pending_.find({reply.caller, reply.reply_serial});
  // The server answers other calls too.
  if (pending == pending_.end()) return;
  bus_event::Notify notify = std::move(pending->second.notify);
  forget_pending(pending);
  if (!reply.id) return;  // refused: nothing is shown
  Entry entry;
  entry.route = Route::Freedesktop;
  entry.owner = reply.sender;
  entry.id = std::to_string(*reply.id);
  entry.source_app = std::move(notify.source_app);
  entry.app_name = std::move(notify.app_name);
  entry.title = std::move(notify.title);
  entry.text = std::move(notify.text);
  entry.stack_tag = std::move(notify.stack_tag);
  show(freedesktop_, std::move(entry));
}

void LiveNotifications::show_one_way(const bus_event::Notify& notify) {
  Entry entry;
  entry.route = Route::OneWay;
  entry.owner = notify.caller;
  entry.id = std::to_string(notify.serial);
  entry.source_app = notify.source_app;
  entry.app_name = notify.app_name;
  entry.title = notify.title;
  entry.text = notify.text;
  // Nothing the server shows later can be matched to it: it is closed now, so
  // that the first listing shows it and then forgets it.
  entry.closed = true;
  const std::size_t bytes = held_bytes(entry);
  if (!make_room(bytes)) return;
  entries_.emplace(next_key(), std::move(entry));
  entry_bytes_ += bytes;
}

void LiveNotifications::show(Index& index, Entry entry) {
  const std::pair<std::string, std::string> slot{entry.owner, entry.id};
  if (auto found = index.find(slot); found != index.end()) {
    const auto shown = entries_.find(found->second);
    const Entry& current = shown->second;
    const bool same_texts = current.listed
                                ? current.texts_digest == digest_of_texts(entry.title, entry.text)
                                : current.title == entry.title && current.text == entry.text;
    if (same_texts) return;
    // Listed, it was captured; unlisted, the update stands in for it.
    forget(shown);
  }
  if (!entry.stack_tag.empty()) {
    // Servers show a tagged notification in place of the app's earlier one
    // (closing that one first, or not at all).
    if (auto tagged = tags_.find(tag_slot(entry)); tagged != tags_.end()) {
      const auto earlier = entries_.find(tagged->second);
      if (earlier != entries_.end() && !earlier->second.listed) forget(earlier);
    }
  }
  const std::size_t bytes = held_bytes(entry);
  if (!make_room(bytes)) return;
  const std::uint32_t key = next_key();
  if (!entry.stack_tag.empty()) tags_[tag_slot(entry)] = key;
  entries_.emplace(key, std::move(entry));
  entry_bytes_ += bytes;
  index[slot] = key;
}

bool LiveNotifications::make_room(std::size_t bytes) {
  const auto full = [&](std::size_t count, std::size_t held) {
    return count >= kMaxLiveNotifications || held + bytes > kMaxLiveNotificationBytes;
  };
  if (!full(entries_.size(), entry_bytes_)) return true;
  if (full(entries_.size() - listed_, entry_bytes_ - listed_bytes_)) return false;
  while (full(entries_.size(), entry_bytes_)) {
    // Listings mark every entry, so the listed ones are the oldest: the search
    // ends at the first entry.
    auto oldest_listed = entries_.begin();
    while (!oldest_listed->second.listed) ++oldest_listed;
    forget(oldest_listed);
  }
  return true;
}

void LiveNotifications::close(Index& index, const std::pair<std::string, std::string>& slot) {
  auto found = index.find(slot);
  if (found == index.end()) return;
  const std::uint32_t key = found->second;
  index.erase(found);
  close_key(key);
}

void LiveNotifications::close_all(Route route, const std::string& owner) {
  Index& index = route == Route::Gtk ? gtk_ : freedesktop_;
  for (auto it = index.begin(); it != index.end();) {
    if (route == Route::Gtk || it->first.first == owner) {
      const std::uint32_t key = it->second;
      it = index.erase(it);
      close_key(key);
    } else {
      ++it;
    }
  }
}

void LiveNotifications::close_key(std::uint32_t key) {
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return;
  // Kept until a listing has shown it once.
  if (entry->second.listed) {
    forget(entry);
  } else {
    entry->second.closed = true;
  }
}

void LiveNotifications::forget(Entries::iterator entry) {
  const std::uint32_t key = entry->first;
  const Entry& e = entry->second;
  if (e.route != Route::OneWay) {
    Index& index = e.route == Route::Gtk ? gtk_ : freedesktop_;
    if (auto indexed = index.find({e.owner, e.id});
        indexed != index.end() && indexed->second == key) {
      index.erase(indexed);
    }
  }
  if (!e.stack_tag.empty()) {
    if (auto tagged = tags_.find(tag_slot(e)); tagged != tags_.end() && tagged->second == key) {
      tags_.erase(tagged);
    }
  }
  const std::size_t bytes = held_bytes(e);
  entry_bytes_ -= bytes;
  if (e.listed) {
    --listed_;
    listed_bytes_ -= bytes;
  }
  entries_.erase(entry);
}

LiveNotifications::TagIndex::key_type LiveNotifications::tag_slot(const Entry& entry) {
  return {entry.owner, entry.app_name, entry.stack_tag};
}

std::size_t LiveNotifications::held_bytes(const Entry& entry) {
  // The entry's slot is a key of its index too, and its tag of the tag index.
  std::size_t bytes = 2 * (entry.owner.size() + entry.id.size()) + entry.source_app.size() +
                      entry.app_name.size() + entry.title.size() + entry.text.size() +
                      entry.stack_tag.size();
  if (!entry.stack_tag.empty()) {
    bytes += entry.owner.size() + entry.app_name.size() + entry.stack_tag.size();
  }
  return bytes;
}

core::Sha256Digest LiveNotifications::digest_of_texts(const std::string& title,
                                                      const std::string& text) {
  // The title's length first, so that no other split of the same bytes into
  // title and text gives the same digest.
  std::string both = std::to_string(title.size());
  both.reserve(both.size() + 1 + title.size() + text.size());
  both += ':';
  both += title;
  both += text;
  return core::sha256(both);
}

std::uint32_t LiveNotifications::next_key() {
  do {
    ++last_key_;
  } while (last_key_ == 0 || entries_.contains(last_key_));
  return last_key_;
}

void LiveNotifications::remember_pending(const bus_event::Notify& notify, std::int64_t now_ms) {
  // A serial used again: the newer call stands.
  if (auto known = pending_.find({notify.caller, notify.serial}); known != pending_.end()) {
    forget_pending(known);
  }
  const std::size_t bytes = notify.caller.size() + notify.source_app.size() +
                            notify.app_name.size() + notify.title.size() + notify.text.size() +
                            notify.stack_tag.size();
  const auto full = [&] {
    return pending_.size() >= kMaxPendingNotifyCalls ||
           pending_bytes_ + bytes > kMaxPendingNotifyBytes;
  };
  // Full: calls that waited past the time-out make room; then the newest is
  // the one not kept, since the server answers the oldest first. A slow
  // server's late answer is still a notification shown: with room to spare,
  // no call leaves for its age.
  if (full()) expire_pending(now_ms);
  if (full()) return;
  PendingCall call{notify, ++arrivals_, now_ms, bytes};
  std::string().swap(call.notify.caller);
  const auto stored = pending_.emplace(CallId{notify.caller, notify.serial}, std::move(call)).first;
  pending_by_arrival_.emplace(stored->second.arrival, stored);
  pending_bytes_ += bytes;
}

void LiveNotifications::forget_pending(Pending::iterator call) {
  pending_bytes_ -= call->second.bytes;
  pending_by_arrival_.erase(call->second.arrival);
  pending_.erase(call);
}

void LiveNotifications::expire_pending(std::int64_t now_ms) {
  while (!pending_by_arrival_.empty()) {
    const Pending::iterator oldest = pending_by_arrival_.begin()->second;
    if (now_ms - oldest->second.arrived_ms <= kPendingNotifyCallTimeoutMs) return;
    forget_pending(oldest);
  }
}

}  // namespace j4::capture
