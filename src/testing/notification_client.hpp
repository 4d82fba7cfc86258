#pragma once
// What applications send to the notification servers, sent from a test's own
// connection: freedesktop Notify and CloseNotification, and the gtk route's
// AddNotification and RemoveNotification.

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace j4::testing {

struct NotifyRequest {
  std::string app_name{};
  std::uint32_t replaces_id = 0;
  std::string summary{};
  std::string body{};
  std::optional<std::string> desktop_entry{};  // the "desktop-entry" hint
};

// The server's id for the notification; nothing when the call failed.
std::optional<std::uint32_t> send_notify(GDBusConnection* connection, const NotifyRequest& request);
// Sent flagged NO_REPLY_EXPECTED, as busctl --expect-reply=no and other
// fire-and-forget clients send it: the server answers nothing. True when the
// message went out.
bool send_notify_without_reply(GDBusConnection* connection, const NotifyRequest& request);
bool send_close_notification(GDBusConnection* connection, std::uint32_t id);

// Sent as GLib sends them, to org.gtk.Notifications without waiting for a
// reply; true when the message went out.
bool send_gtk_add(GDBusConnection* connection, const std::string& app_id, const std::string& id,
                  const std::string& title, const std::string& body);
bool send_gtk_remove(GDBusConnection* connection, const std::string& app_id, const std::string& id);

}  // namespace j4::testing
