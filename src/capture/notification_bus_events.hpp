#pragma once
// What the session-bus monitor reads off the bus about notifications, as plain
// values: the calls that raise and close them on both notification interfaces,
// the servers' replies and signals, and changes of the servers' bus names.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace j4::capture {

inline constexpr const char* kFreedesktopNotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* kGtkNotificationsName = "org.gtk.Notifications";

namespace bus_event {

// org.freedesktop.Notifications.Notify, as called; live once its reply names
// it, or at once when the caller asked for no reply.
struct Notify {
  std::string caller;  // the caller's unique name
  std::uint32_t serial = 0;
  std::uint32_t replaces_id = 0;
  std::string source_app;  // the "desktop-entry" hint, else the app name
  std::string app_name;
  std::string title;
  std::string text;  // the body's text content
  // The hint that asks the server to show it in place of the app's earlier
  // notification with the same tag ("x-dunst-stack-tag" and the like); empty
  // without one.
  std::string stack_tag{};
  // The call's NO_REPLY_EXPECTED flag: the server sends no reply, so the
  // server's id for it is never seen.
  bool no_reply_expected = false;
  friend bool operator==(const Notify&, const Notify&) = default;
};

// A method return or an error addressed to `caller`; `id` is the notification
// id when it is a return of one uint32.
struct Reply {
  std::string caller;
  std::uint32_t reply_serial = 0;
  std::string sender;  // the answering connection's unique name
  std::optional<std::uint32_t> id;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// org.freedesktop.Notifications.CloseNotification.
struct CloseCall {
  std::string destination;  // a unique name or the well-known name
  std::uint32_t id = 0;
  friend bool operator==(const CloseCall&, const CloseCall&) = default;
};

// The server's NotificationClosed signal.
struct Closed {
  std::string server;  // its unique name
  std::uint32_t id = 0;
  friend bool operator==(const Closed&, const Closed&) = default;
};

// org.gtk.Notifications.AddNotification: live at once (no reply is awaited).
struct GtkAdd {
  std::string app_id;
  std::string id;
  std::string title;
  std::string text;
  friend bool operator==(const GtkAdd&, const GtkAdd&) = default;
};

// org.gtk.Notifications.RemoveNotification.
struct GtkRemove {
  std::string app_id;
  std::string id;
  friend bool operator==(const GtkRemove&, const GtkRemove&) = default;
};

// The bus's NameOwnerChanged for one of the two server names.
struct OwnerChanged {
  std::string name;
  std::string old_owner;  // empty when the name had none
  std::string new_owner;  // empty when the name is released
  friend bool operator==(const OwnerChanged&, const OwnerChanged&) = default;
};

}  // namespace bus_event

using BusEvent =
    std::variant<bus_event::Notify, bus_event::Reply, bus_event::CloseCall, bus_event::Closed,
                 bus_event::GtkAdd, bus_event::GtkRemove, bus_event::OwnerChanged>;

}  // namespace j4::capture
