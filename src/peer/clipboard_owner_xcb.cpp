#include "peer/clipboard_owner_xcb.hpp"

#include <array>
#include <optional>

#include "core/util/channel.hpp"
#include "core/util/thread.hpp"
#include "peer/xcb_connection.hpp"

namespace j4::peer {
namespace {

using core::mesh::MeshErrorCode;

enum class OwnerNews { Owned, Failed, HandedOver };

struct OwnerAtoms {
  xcb_atom_t clipboard, targets, timestamp, utf8, manager, save_targets, save_property,
      time_property;
};

// Replies to one SelectionRequest: the text, the target list or the time the
// selection was taken; anything else is refused (property None).
void serve(XcbConnection& x, const OwnerAtoms& atoms, xcb_timestamp_t owned_at,
           const std::string& text, const xcb_selection_request_event_t& request) {
  // Clients of the oldest protocol leave the property out: the target names it.
  const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
  bool served = true;
  if (request.selection != atoms.clipboard) {
    served = false;
  } else if (request.target == atoms.targets) {
    const std::array<xcb_atom_t, 3> offered = {atoms.targets, atoms.timestamp, atoms.utf8};
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                        32, offered.size(), offered.data());
  } else if (request.target == atoms.timestamp) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, property,
                        XCB_ATOM_INTEGER, 32, 1, &owned_at);
  } else if (request.target == atoms.utf8) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, property, atoms.utf8, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
  } else {
    served = false;
  }
  send_selection_notify(x, request, served ? property : xcb_atom_t{XCB_ATOM_NONE});
}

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

void run_owner(const std::string& display, const std::string& text,
               std::chrono::milliseconds timeout, core::Sender<OwnerNews> news) {
  auto connection = XcbConnection::open(display);
  if (!connection) {
    news.send(OwnerNews::Failed);
    return;
  }
  XcbConnection& x = *connection;
  if (text.size() > x.max_property_bytes()) {
    news.send(OwnerNews::Failed);
    return;
  }
  const xcb_window_t window = x.create_window();
  constexpr std::array<std::string_view, 8> kNames = {
      "CLIPBOARD",         "TARGETS",      "TIMESTAMP",         "UTF8_STRING",
      "CLIPBOARD_MANAGER", "SAVE_TARGETS", "J4_CLIPBOARD_SAVE", "J4_CLIPBOARD_TIME"};
  const auto names = x.intern(kNames, false, xcb_deadline_after(timeout));
  if (names.size() != kNames.size()) {
    news.send(OwnerNews::Failed);
    return;
  }
  const OwnerAtoms atoms{names[0], names[1], names[2], names[3],
                         names[4], names[5], names[6], names[7]};
  const auto owned_at = server_time(x, window, atoms.time_property, xcb_deadline_after(timeout));
  if (!owned_at) {
    news.send(OwnerNews::Failed);
    return;
  }
  xcb_set_selection_owner(x.get(), window, atoms.clipboard, *owned_at);
  if (selection_owner(x, atoms.clipboard, xcb_deadline_after(timeout)) != window) {
    news.send(OwnerNews::Failed);
    return;
  }
  news.send(OwnerNews::Owned);

  bool handing_over = false;
  XcbDeadline hand_over_by = XcbDeadline::max();
  const auto manager = selection_owner(x, atoms.manager, xcb_deadline_after(timeout));
  if (manager && *manager != XCB_WINDOW_NONE) {
    xcb_convert_selection(x.get(), window, atoms.manager, atoms.save_targets, atoms.save_property,
                          *owned_at);
    handing_over = true;
    hand_over_by = xcb_deadline_after(timeout);
  } else {
    news.send(OwnerNews::HandedOver);
  }

  for (;;) {
    auto event = x.wait_event(handing_over ? hand_over_by : XcbDeadline::max());
    if (!event) {
      if (x.broken()) return;
      handing_over = false;  // the manager did not answer: keep serving
      news.send(OwnerNews::HandedOver);
      continue;
    }
    switch (event_type(*event)) {
      case XCB_SELECTION_REQUEST:
        serve(x, atoms, *owned_at, text,
              *reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
        break;
      case XCB_SELECTION_CLEAR:
        if (reinterpret_cast<const xcb_selection_clear_event_t*>(event.get())->selection ==
            atoms.clipboard) {
          return;  // another client owns the clipboard now
        }
        break;
      case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (handing_over && notify->selection == atoms.manager &&
            notify->target == atoms.save_targets) {
          handing_over = false;
          news.send(OwnerNews::HandedOver);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

std::expected<void, MeshErrorCode> own_xcb_clipboard(const std::string& display, std::string text,
                                                     std::chrono::milliseconds timeout) {
  auto [news_tx, news_rx] = core::make_channel<OwnerNews>();
  auto thread = core::start_thread(
      kClipboardOwnerThreadName,
      [display, text = std::move(text), timeout, news = std::move(news_tx)]() mutable {
        run_owner(display, text, timeout, std::move(news));
      });
  if (!thread) return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
  // The handle goes at the end of this call, which detaches the owner: it
  // lives on until another client takes the clipboard.

  // Each of the owner's steps waits at most `timeout`; this bounds the lot.
  const auto setup_bound = timeout * 4;
  const auto owned = news_rx.recv_for(setup_bound);
  if (owned != OwnerNews::Owned) return std::unexpected(MeshErrorCode::ClipboardNoDisplayServer);
  // The hand-over ends with news, or with the owner gone (the channel closes).
  (void)news_rx.recv_for(timeout * 2);
  return {};
}

}  // namespace j4::peer
