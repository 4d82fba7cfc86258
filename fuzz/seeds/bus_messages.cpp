// Seeds of the bus_messages target at the 64 KiB to which every text read from
// a bus message is cut (kMaxCapturedTextBytes), as messages come off the bus:
// a Notify call whose body is exactly that long, whose title is one byte longer
// with a two-byte character across the cut, and whose app name is one byte
// longer; and a gtk AddNotification whose title and body are exactly that long.

#include <gio/gio.h>

#include "capture/captured_notification.hpp"
#include "capture/notification_bus_reader.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace capture = j4::capture;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

constexpr std::size_t kBound = capture::kMaxCapturedTextBytes;

GVariant* hints(const std::string& title, const std::string& body) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (!title.empty()) {
    g_variant_builder_add(&builder, "{sv}", "title", g_variant_new_string(title.c_str()));
  }
  if (!body.empty()) {
    g_variant_builder_add(&builder, "{sv}", "body", g_variant_new_string(body.c_str()));
  }
  return g_variant_builder_end(&builder);
}

// The message's bytes, little-endian (the target reads a blob that starts "l").
Seed blob(const char* name, GDBusMessage* message) {
  g_dbus_message_set_byte_order(message, G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN);
  gsize size = 0;
  GError* error = nullptr;
  guchar* bytes = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
  seed_check(bytes != nullptr, "a message does not write out");
  seed_check(capture::read_bus_event(message).has_value(), "a message reads as no event");
  Seed seed{name, std::string(reinterpret_cast<const char*>(bytes), size)};
  g_free(bytes);
  g_object_unref(message);
  seed_check(seed.bytes.starts_with('l'), "a blob does not start as the target reads it");
  return seed;
}

Seed notify() {
  const std::string app(kBound + 1, 'a');
  const std::string title = std::string(kBound - 1, 't') + "\xc3\xa9";  // "é" across the cut
  const std::string body(kBound, 'b');
  GDBusMessage* message = g_dbus_message_new_method_call(capture::kFreedesktopNotificationsName,
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
  g_dbus_message_set_body(
      message, g_variant_new("(susss@as@a{sv}i)", app.c_str(), 0u, "icon", title.c_str(),
                             body.c_str(), g_variant_new_strv(nullptr, 0), hints("", ""), -1));
  g_dbus_message_set_sender(message, ":1.5");
  g_dbus_message_set_serial(message, 4);
  return blob("notify_texts_at_and_past_bound", message);
}

Seed gtk_add() {
  const std::string text(kBound, 'g');
  GDBusMessage* message =
      g_dbus_message_new_method_call(capture::kGtkNotificationsName, "/org/gtk/Notifications",
                                     "org.gtk.Notifications", "AddNotification");
  g_dbus_message_set_body(message,
                          g_variant_new("(ss@a{sv})", "org.example.App", "n-1", hints(text, text)));
  g_dbus_message_set_sender(message, ":1.10");
  g_dbus_message_set_serial(message, 5);
  return blob("gtk_add_texts_at_bound", message);
}

}  // namespace

int main(int argc, char** argv) { return j4::fuzz::write_seeds(argc, argv, {notify(), gtk_add()}); }
