#include "peer/clipboard_owner_xcb.hpp"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/util/thread.hpp"
#include "peer/clipboard_conversions_xcb.hpp"
#include "peer/clipboard_serve_xcb.hpp"
#include "peer/xcb_connection.hpp"

namespace j4::peer {
namespace {

using core::mesh::MeshErrorCode;

// What the caller of own_xcb_clipboard and its owner thread share. Either may
// settle the outcome, under one lock: the owner by holding the selection, the
// caller by giving up. A take the caller gave up on is never kept.
class OwnerHandOff {
 public:
  // Owner, just before it sets the selection: false once the caller has given
  // up, and the selection must then stay as it is.
  bool begin_taking() {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Abandoned) return false;
    stage_ = Stage::Taking;
    return true;
  }
  // Owner, once the server has confirmed the selection is its own: false when
  // the caller gave up meanwhile, and the selection must then be given back.
  bool taken() {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Abandoned) return false;
    stage_ = Stage::Owned;
    changed_.notify_all();
    return true;
  }
  // Owner: the clipboard manager's answer, or its silence.
  void kept(ClipboardKeeper keeper) {
    std::lock_guard lock(mutex_);
    if (!keeper_) keeper_ = keeper;
    changed_.notify_all();
  }
  // Owner thread, as it ends: whatever the caller still waits for is settled.
  void finished() {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Starting || stage_ == Stage::Taking) stage_ = Stage::Failed;
    if (!keeper_) keeper_ = ClipboardKeeper::OwnerOnly;
    changed_.notify_all();
  }

  // Caller: true once the owner holds the selection. False when it failed, or
  // did not hold it by `deadline`; a take the server is confirming then gets
  // `grace` more. After false the owner never keeps the selection.
  bool wait_taken(XcbDeadline deadline, std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    auto settled = [&] { return stage_ == Stage::Owned || stage_ == Stage::Failed; };
    changed_.wait_until(lock, deadline, settled);
    if (stage_ == Stage::Taking) changed_.wait_until(lock, deadline + grace, settled);
    if (stage_ == Stage::Owned) return true;
    stage_ = Stage::Abandoned;
    return false;
  }
  // Caller: who keeps the text, once the owner knows, at most until `deadline`.
  ClipboardKeeper wait_kept(XcbDeadline deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return keeper_.has_value(); });
    return keeper_.value_or(ClipboardKeeper::OwnerOnly);
  }

 private:
  enum class Stage { Starting, Taking, Owned, Failed, Abandoned };

  std::mutex mutex_;
  std::condition_variable changed_;
  Stage stage_ = Stage::Starting;
  std::optional<ClipboardKeeper> keeper_;
};

// A server time for taking the selection: ICCCM asks for one from an event
// rather than CurrentTime. An empty append to a property of our own window
// makes the server send one.
std::optional<xcb_timestamp_t> server_time(XcbConnection& x, xcb_window_t window,
                                           xcb_atom_t property, XcbDeadline deadline) {
  xcb_change_property(x.get(), XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0,
                      nullptr);
  while (auto event = x.wait_event(deadline)) {
    if (event_type(*event) != XCB_PROPERTY_NOTIFY) continue;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify->window == window && notify->atom == property) return notify->time;
  }
  return std::nullopt;
}

std::optional<xcb_window_t> selection_owner(XcbConnection& x, xcb_atom_t selection,
                                            XcbDeadline deadline) {
  const auto cookie = xcb_get_selection_owner(x.get(), selection);
  auto reply = x.wait_reply_as<xcb_get_selection_owner_reply_t>(cookie.sequence, deadline);
  if (!reply) return std::nullopt;
  return reply->owner;
}

struct ManagerAtoms {
  xcb_atom_t manager, save_targets, save_property;
};

// Takes the selection for `owned`; false when it was not taken, or was given
// back because the caller had given up.
bool take_selection(XcbConnection& x, xcb_window_t window, const XcbOwnedText& owned,
                    std::chrono::milliseconds answer, OwnerHandOff& hand_off) {
  if (!hand_off.begin_taking()) return false;
  xcb_set_selection_owner(x.get(), window, owned.clipboard, owned.owned_at);
  const bool ours = selection_owner(x, owned.clipboard, xcb_deadline_after(answer)) == window;
  if (ours && hand_off.taken()) return true;
  // Not confirmed in time, or no longer wanted. With the time it was taken at,
  // this gives back only a selection nobody took after us.
  xcb_set_selection_owner(x.get(), XCB_WINDOW_NONE, owned.clipboard, owned.owned_at);
  xcb_flush(x.get());
  return false;
}

// Serves the selection until another client holds it; meanwhile hands the
// text to a running clipboard manager.
void serve_until_taken_over(XcbConnection& x, xcb_window_t window, const XcbOwnedText& owned,
                            const ManagerAtoms& atoms, std::chrono::milliseconds answer,
                            OwnerHandOff& hand_off) {
  bool handing_over = false;
  XcbDeadline hand_over_by = XcbDeadline::max();
  const auto manager = selection_owner(x, atoms.manager, xcb_deadline_after(answer));
  if (manager && *manager != XCB_WINDOW_NONE) {
    xcb_convert_selection(x.get(), window, atoms.manager, atoms.save_targets, atoms.save_property,
                          owned.owned_at);
    handing_over = true;
    hand_over_by = xcb_deadline_after(answer);
  } else {
    hand_off.kept(ClipboardKeeper::OwnerOnly);
  }

  bool owner = true;
  for (;;) {
    auto event = x.wait_event(handing_over ? hand_over_by : XcbDeadline::max());
    if (!event) {
      if (x.broken()) return;
      handing_over = false;  // the manager did not answer: keep serving
      hand_off.kept(ClipboardKeeper::OwnerOnly);
      if (!owner) return;
      continue;
    }
    switch (event_type(*event)) {
      case XCB_SELECTION_REQUEST:
        serve_selection_request(
            x, owned, *reinterpret_cast<const xcb_selection_request_event_t*>(event.get()), answer);
        break;
      case XCB_SELECTION_CLEAR:
        if (reinterpret_cast<const xcb_selection_clear_event_t*>(event.get())->selection ==
            owned.clipboard) {
          // Another client owns the clipboard now. A manager takes it over
          // before it answers SAVE_TARGETS: that answer is still awaited.
          owner = false;
          if (!handing_over) return;
        }
        break;
      case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (handing_over && notify->requestor == window && notify->selection == atoms.manager &&
            notify->target == atoms.save_targets) {
          handing_over = false;
          // The manager names the property when it saved the text, None when not.
          hand_off.kept(notify->property != XCB_ATOM_NONE ? ClipboardKeeper::Manager
                                                          : ClipboardKeeper::OwnerOnly);
          if (!owner) return;
        }
        break;
      }
      default:
        break;
    }
  }
}

void run_owner(const std::string& display, const std::string& text, XcbOwnerTimeouts timeouts,
               OwnerHandOff& hand_off) {
  const auto answer_by = [&] { return xcb_deadline_after(timeouts.answer); };
  auto connection = XcbConnection::open(display, answer_by());
  if (!connection) return;
  XcbConnection& x = *connection;
  const auto max_bytes = x.max_property_bytes(answer_by());
  if (!max_bytes || text.size() > *max_bytes) return;
  const xcb_window_t window = x.create_window();
  constexpr std::array<std::string_view, 11> kNames = {
      "CLIPBOARD",         "TARGETS",           "TIMESTAMP",
      "MULTIPLE",          "UTF8_STRING",       "TEXT",
      "ATOM_PAIR",         "CLIPBOARD_MANAGER", "SAVE_TARGETS",
      "J4_CLIPBOARD_SAVE", "J4_CLIPBOARD_TIME"};
  const auto names = x.intern(kNames, false, answer_by());
  if (names.size() != kNames.size()) return;
  XcbOwnedText owned{names[0], names[1], names[2], names[3], names[4],
                     names[5], names[6], 0,        text,     utf8_to_latin1(text)};
  const ManagerAtoms manager{names[7], names[8], names[9]};
  const auto owned_at = server_time(x, window, names[10], answer_by());
  if (!owned_at) return;
  owned.owned_at = *owned_at;
  if (!take_selection(x, window, owned, timeouts.answer, hand_off)) return;
  serve_until_taken_over(x, window, owned, manager, timeouts.answer, hand_off);
}

}  // namespace

std::expected<ClipboardKeeper, MeshErrorCode> own_xcb_clipboard(const std::string& display,
                                                                std::string text,
                                                                XcbOwnerTimeouts timeouts) {
  const XcbDeadline take_by = xcb_deadline_after(timeouts.take);
  auto hand_off = std::make_shared<OwnerHandOff>();
  auto thread = core::start_thread(kClipboardOwnerThreadName,
                                   [display, text = std::move(text), timeouts, hand_off] {
                                     run_owner(display, text, timeouts, *hand_off);
                                     hand_off->finished();
                                   });
  if (!thread) return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
  // The handle goes at the end of this call, which detaches the owner: it
  // lives on until another client takes the clipboard.
  if (!hand_off->wait_taken(take_by, timeouts.answer)) {
    return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
  }
  // The owner asks who the manager is, then waits for its answer.
  return hand_off->wait_kept(xcb_deadline_after(2 * timeouts.answer));
}

}  // namespace j4::peer
