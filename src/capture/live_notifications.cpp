#include "capture/live_notifications.hpp"

#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

namespace j4::capture {

void LiveNotifications::apply(const BusEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, bus_event::Notify>) {
          remember_pending(e);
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
          if (e.name == kFreedesktopNotificationsName) close_all(Route::Freedesktop, e.old_owner);
          if (e.name == kGtkNotificationsName) close_all(Route::Gtk, {});
        }
      },
      event);
}

std::vector<LiveNotification> LiveNotifications::take_listing() {
  std::vector<LiveNotification> listing;
  listing.reserve(entries_.size());
  for (auto& [key, entry] : entries_) {
    LiveNotification live;
    live.key = key;
    live.content.source_app = entry.source_app;
    if (!entry.app_name.empty()) live.content.display_name = entry.app_name;
    live.content.texts = {entry.title, entry.text};
    live.label_from_desktop_entry = entry.route == Route::Gtk;
    listing.push_back(std::move(live));
    entry.listed = true;
  }
  listed_ = entries_.size();
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    auto next = std::next(entry);
    if (entry->second.closed) forget(entry);
    entry = next;
  }
  return listing;
}

void LiveNotifications::on_reply(const bus_event::Reply& reply) {
  auto pending = pending_.find({reply.caller, reply.reply_serial});
  // The server answers other calls too.
  if (pending == pending_.end()) return;
  bus_event::Notify notify = std::move(pending->second.notify);
  pending_by_arrival_.erase(pending->second.arrival);
  pending_.erase(pending);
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

void LiveNotifications::show(Index& index, Entry entry) {
  const std::pair<std::string, std::string> slot{entry.owner, entry.id};
  if (auto found = index.find(slot); found != index.end()) {
    const auto shown = entries_.find(found->second);
    if (shown->second.title == entry.title && shown->second.text == entry.text) return;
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
  if (!make_room()) return;
  const std::uint32_t key = next_key();
  if (!entry.stack_tag.empty()) tags_[tag_slot(entry)] = key;
  entries_.emplace(key, std::move(entry));
  index[slot] = key;
}

bool LiveNotifications::make_room() {
  if (entries_.size() < kMaxLiveNotifications) return true;
  if (listed_ == 0) return false;
  // Listings mark every entry, so the listed ones are the oldest: the search
  // ends at the first entry.
  auto oldest_listed = entries_.begin();
  while (!oldest_listed->second.listed) ++oldest_listed;
  forget(oldest_listed);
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
  Index& index = e.route == Route::Gtk ? gtk_ : freedesktop_;
  if (auto indexed = index.find({e.owner, e.id});
      indexed != index.end() && indexed->second == key) {
    index.erase(indexed);
  }
  if (!e.stack_tag.empty()) {
    if (auto tagged = tags_.find(tag_slot(e)); tagged != tags_.end() && tagged->second == key) {
      tags_.erase(tagged);
    }
  }
  if (e.listed) --listed_;
  entries_.erase(entry);
}

LiveNotifications::TagIndex::key_type LiveNotifications::tag_slot(const Entry& entry) {
  return {entry.owner, entry.app_name, entry.stack_tag};
}

std::uint32_t LiveNotifications::next_key() {
  do {
    ++last_key_;
  } while (last_key_ == 0 || entries_.contains(last_key_));
  return last_key_;
}

void LiveNotifications::remember_pending(const bus_event::Notify& notify) {
  CallId call{notify.caller, notify.serial};
  if (auto known = pending_.find(call); known != pending_.end()) {
    pending_by_arrival_.erase(known->second.arrival);
    pending_.erase(known);
  }
  const std::uint64_t arrival = ++arrivals_;
  pending_by_arrival_.emplace(arrival, call);
  pending_.emplace(std::move(call), PendingCall{notify, arrival});
  // Calls that are never answered leave, oldest first.
  while (pending_.size() > kMaxPendingNotifyCalls) {
    auto oldest = pending_by_arrival_.begin();
    pending_.erase(oldest->second);
    pending_by_arrival_.erase(oldest);
  }
}

}  // namespace j4::capture
