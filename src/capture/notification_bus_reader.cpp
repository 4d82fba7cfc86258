#include "capture/notification_bus_reader.hpp"

#include <gio/gio.h>

#include <array>
#include <string>
#include <string_view>

#include "capture/captured_notification.hpp"
#include "capture/notification_markup.hpp"

namespace j4::capture {
namespace {

constexpr std::string_view kBusName = "org.freedesktop.DBus";
constexpr std::string_view kFreedesktopInterface = "org.freedesktop.Notifications";
constexpr std::string_view kGtkInterface = "org.gtk.Notifications";

std::string_view text_of(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

bool body_is(GVariant* body, const char* type) {
  return body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE(type));
}

// Every text read is cut by captured_text: the messages come from any client.
std::string child_string(GVariant* tuple, gsize index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  std::string text = captured_text(g_variant_get_string(child, nullptr));
  g_variant_unref(child);
  return text;
}

// The text content of the markup body at `index`, read whole and then cut.
std::string child_body_text(GVariant* tuple, gsize index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  std::string text = captured_text(notification_body_text(g_variant_get_string(child, nullptr)));
  g_variant_unref(child);
  return text;
}

std::uint32_t child_u32(GVariant* tuple, gsize index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  const std::uint32_t value = g_variant_get_uint32(child);
  g_variant_unref(child);
  return value;
}

// The string under `key` of the a{sv} child at `index`; empty when absent or
// of another type.
std::string dictionary_string(GVariant* tuple, gsize index, const char* key) {
  GVariant* dictionary = g_variant_get_child_value(tuple, index);
  GVariant* value = g_variant_lookup_value(dictionary, key, G_VARIANT_TYPE_STRING);
  std::string text = value != nullptr ? captured_text(g_variant_get_string(value, nullptr)) : "";
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(dictionary);
  return text;
}

// The hints under which servers stack a notification in place of the app's
// earlier one with the same value, in the order they are looked for.
constexpr std::array<const char*, 4> kStackTagHints{
    "x-dunst-stack-tag", "x-canonical-private-synchronous", "private-synchronous", "synchronous"};

std::string stack_tag(GVariant* tuple, gsize index) {
  for (const char* hint : kStackTagHints) {
    if (std::string tag = dictionary_string(tuple, index, hint); !tag.empty()) return tag;
  }
  return {};
}

std::optional<BusEvent> read_call(GDBusMessage* message, GVariant* body) {
  const std::string_view interface = text_of(g_dbus_message_get_interface(message));
  const std::string_view member = text_of(g_dbus_message_get_member(message));
  if (interface == kFreedesktopInterface) {
    if (member == "Notify" && body_is(body, "(susssasa{sv}i)")) {
      const char* sender = g_dbus_message_get_sender(message);
      if (sender == nullptr) return std::nullopt;
      bus_event::Notify notify;
      notify.caller = sender;
      notify.serial = g_dbus_message_get_serial(message);
      notify.app_name = child_string(body, 0);
      notify.replaces_id = child_u32(body, 1);
      notify.title = child_string(body, 3);
      notify.text = child_body_text(body, 4);
      const std::string desktop_entry = dictionary_string(body, 6, "desktop-entry");
      notify.source_app = desktop_entry.empty() ? notify.app_name : desktop_entry;
      notify.stack_tag = stack_tag(body, 6);
      notify.no_reply_expected =
          (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0;
      return notify;
    }
    if (member == "CloseNotification" && body_is(body, "(u)")) {
      return bus_event::CloseCall{std::string(text_of(g_dbus_message_get_destination(message))),
                                  child_u32(body, 0)};
    }
    return std::nullopt;
  }
  if (interface == kGtkInterface) {
    if (member == "AddNotification" && body_is(body, "(ssa{sv})")) {
      return bus_event::GtkAdd{child_string(body, 0), child_string(body, 1),
                               dictionary_string(body, 2, "title"),
                               dictionary_string(body, 2, "body")};
    }
    if (member == "RemoveNotification" && body_is(body, "(ss)")) {
      return bus_event::GtkRemove{child_string(body, 0), child_string(body, 1)};
    }
  }
  return std::nullopt;
}

std::optional<BusEvent> read_signal(GDBusMessage* message, GVariant* body) {
  const std::string_view sender = text_of(g_dbus_message_get_sender(message));
  const std::string_view interface = text_of(g_dbus_message_get_interface(message));
  const std::string_view member = text_of(g_dbus_message_get_member(message));
  if (sender.empty()) return std::nullopt;
  if (interface == kFreedesktopInterface && member == "NotificationClosed" &&
      body_is(body, "(uu)")) {
    return bus_event::Closed{std::string(sender), child_u32(body, 0)};
  }
  if (sender == kBusName && interface == kBusName && member == "NameOwnerChanged" &&
      body_is(body, "(sss)")) {
    bus_event::OwnerChanged changed{child_string(body, 0), child_string(body, 1),
                                    child_string(body, 2)};
    if (changed.name != kFreedesktopNotificationsName && changed.name != kGtkNotificationsName) {
      return std::nullopt;
    }
    return changed;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BusEvent> read_bus_event(GDBusMessage* message) {
  if (message == nullptr) return std::nullopt;
  GVariant* body = g_dbus_message_get_body(message);  // owned by the message
  switch (g_dbus_message_get_message_type(message)) {
    case G_DBUS_MESSAGE_TYPE_METHOD_CALL:
      return read_call(message, body);
    case G_DBUS_MESSAGE_TYPE_SIGNAL:
      return read_signal(message, body);
    case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
    case G_DBUS_MESSAGE_TYPE_ERROR: {
      const char* destination = g_dbus_message_get_destination(message);
      if (destination == nullptr) return std::nullopt;
      bus_event::Reply reply;
      reply.caller = destination;
      reply.reply_serial = g_dbus_message_get_reply_serial(message);
      reply.sender = std::string(text_of(g_dbus_message_get_sender(message)));
      if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
          body_is(body, "(u)")) {
        reply.id = child_u32(body, 0);
      }
      return reply;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace j4::capture
