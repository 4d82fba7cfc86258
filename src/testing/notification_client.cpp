/*
 * Builds the D-Bus messages that applications send to notification servers and sends them on a
 * connection the caller owns. Notify and CloseNotification go to the freedesktop service.
 * send_notify and send_close_notification block for the reply up to ten seconds. The no-reply
 * Notify and the two gtk calls go through one helper that only queues a message flagged as
 * expecting no answer. Each body is a floating GVariant that the GLib call receiving it consumes.
 */
#include "testing/notification_client.hpp"

#include <gio/gio.h>

namespace j4::testing {
namespace {

// Upper bound in milliseconds for the blocking calls; a server that does not answer in time makes
// them report failure.
constexpr int kCallTimeoutMs = 10000;
constexpr const char* kFreedesktopName = "org.freedesktop.Notifications";
constexpr const char* kFreedesktopPath = "/org/freedesktop/Notifications";
constexpr const char* kGtkName = "org.gtk.Notifications";
constexpr const char* kGtkPath = "/org/gtk/Notifications";

bool send_no_reply(GDBusConnection* connection, const char* name, const char* path,
                   const char* member, GVariant* body) {
  // For both services this file talks to, the interface name is the bus name itself.
  GDBusMessage* message = g_dbus_message_new_method_call(name, path, name, member);
  g_dbus_message_set_body(message, body);
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  // True only means the message was queued on the connection. With no reply expected, nothing
  // tells whether the server handled it.
  const bool sent =
      g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                     nullptr) != FALSE;
  // The connection does not take the caller's reference, so the message is released here whether
  // or not it was sent.
  g_object_unref(message);
  return sent;
}

// Positional arguments are the app name, the replaces id, an empty icon, the summary, the body, an
// empty action list, the hints, and an expire timeout of -1, which leaves the timeout to the
// server.
GVariant* notify_body(const NotifyRequest& request) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (request.desktop_entry) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(request.desktop_entry->c_str()));
  }
  // Passing the builder's address ends the builder into the a{sv} value, so it needs no separate
  // clear.
  return g_variant_new("(susss@asa{sv}i)", request.app_name.c_str(), request.replaces_id, "",
                       request.summary.c_str(), request.body.c_str(),
                       g_variant_new_strv(nullptr, 0), &hints, -1);
}

}  // namespace

std::optional<std::uint32_t> send_notify(GDBusConnection* connection,
                                         const NotifyRequest& request) {
  // The expected reply type "(u)" makes GLib refuse any other reply shape. A nullptr here
  // therefore covers a missing service, an error reply and a wrong type alike.
  GVariant* reply =
      g_dbus_connection_call_sync(connection, kFreedesktopName, kFreedesktopPath, kFreedesktopName,
                                  "Notify", notify_body(request), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  std::uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

bool send_notify_without_reply(GDBusConnection* connection, const NotifyRequest& request) {
  return send_no_reply(connection, kFreedesktopName, kFreedesktopPath, "Notify",
                       notify_body(request));
}

bool send_close_notification(GDBusConnection* connection, std::uint32_t id) {
  // No reply type is given, so any successful reply counts; only an error or a time-out yields
  // false.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kFreedesktopName, kFreedesktopPath, kFreedesktopName, "CloseNotification",
      g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool send_gtk_add(GDBusConnection* connection, const std::string& app_id, const std::string& id,
                  const std::string& title, const std::string& body) {
  GVariantBuilder notification;
  g_variant_builder_init(&notification, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&notification, "{sv}", "title", g_variant_new_string(title.c_str()));
  g_variant_builder_add(&notification, "{sv}", "body", g_variant_new_string(body.c_str()));
  return send_no_reply(connection, kGtkName, kGtkPath, "AddNotification",
                       g_variant_new("(ssa{sv})", app_id.c_str(), id.c_str(), &notification));
}

bool send_gtk_remove(GDBusConnection* connection, const std::string& app_id,
                     const std::string& id) {
  return send_no_reply(connection, kGtkName, kGtkPath, "RemoveNotification",
                       g_variant_new("(ss)", app_id.c_str(), id.c_str()));
}

}  // namespace j4::testing
