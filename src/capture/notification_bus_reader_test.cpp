#include "capture/notification_bus_reader.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "capture/captured_notification.hpp"

namespace j4::capture {
namespace {

using namespace bus_event;

struct MessageDeleter {
  void operator()(GDBusMessage* m) const { g_object_unref(m); }
};
using Message = std::unique_ptr<GDBusMessage, MessageDeleter>;

Message call(const char* interface, const char* member, GVariant* body, const char* sender = ":1.5",
             std::uint32_t serial = 7, const char* destination = "org.freedesktop.Notifications") {
  Message m(g_dbus_message_new_method_call(destination, "/x", interface, member));
  if (body != nullptr) g_dbus_message_set_body(m.get(), body);
  if (sender != nullptr) g_dbus_message_set_sender(m.get(), sender);
  g_dbus_message_set_serial(m.get(), serial);
  return m;
}

Message signal_message(const char* interface, const char* member, GVariant* body,
                       const char* sender) {
  Message m(g_dbus_message_new_signal("/x", interface, member));
  g_dbus_message_set_body(m.get(), body);
  if (sender != nullptr) g_dbus_message_set_sender(m.get(), sender);
  return m;
}

// A method return (or error) to `destination` for `reply_serial`.
Message reply(GVariant* body, const char* destination, std::uint32_t reply_serial,
              bool error = false) {
  Message m(g_dbus_message_new());
  g_dbus_message_set_message_type(
      m.get(), error ? G_DBUS_MESSAGE_TYPE_ERROR : G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
  if (error) g_dbus_message_set_error_name(m.get(), "org.example.Error");
  if (body != nullptr) g_dbus_message_set_body(m.get(), body);
  if (destination != nullptr) g_dbus_message_set_destination(m.get(), destination);
  g_dbus_message_set_reply_serial(m.get(), reply_serial);
  g_dbus_message_set_sender(m.get(), ":1.10");
  return m;
}

GVariant* notify_body(const char* app, std::uint32_t replaces, const char* summary,
                      const char* body, const char* desktop_entry,
                      std::vector<std::pair<const char*, const char*>> more_hints = {}) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (desktop_entry != nullptr) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry));
  }
  for (const auto& [name, value] : more_hints) {
    g_variant_builder_add(&hints, "{sv}", name, g_variant_new_string(value));
  }
  // A hint of another type under the same meaning is ignored.
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  return g_variant_new("(susss@asa{sv}i)", app, replaces, "icon", summary, body,
                       g_variant_new_strv(nullptr, 0), &hints, -1);
}

TEST(NotificationBusReaderTest, ReadsNotifyCallsWithTheirHintAndMarkup) {
  auto with_entry =
      read_bus_event(call("org.freedesktop.Notifications", "Notify",
                          notify_body("Banco", 3, "Compra", "R$ <b>1</b>", "org.banco.App"))
                         .get());
  EXPECT_EQ(with_entry, BusEvent(Notify{":1.5", 7, 3, "org.banco.App", "Banco", "Compra", "R$ 1"}));
  auto without = read_bus_event(
      call("org.freedesktop.Notifications", "Notify", notify_body("Banco", 0, "a", "b", "")).get());
  EXPECT_EQ(without, BusEvent(Notify{":1.5", 7, 0, "Banco", "Banco", "a", "b"}));
}

// busctl --expect-reply=no, dbus-python's ignore_reply and fire-and-forget
// GDBus and sd-bus clients set the flag; the server then sends no reply.
TEST(NotificationBusReaderTest, TellsANotifyCallThatExpectsNoReplyFromOneThatDoes) {
  for (const bool no_reply : {false, true}) {
    SCOPED_TRACE(no_reply);
    auto message =
        call("org.freedesktop.Notifications", "Notify", notify_body("Banco", 0, "a", "b", ""));
    if (no_reply) g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    Notify expected{":1.5", 7, 0, "Banco", "Banco", "a", "b"};
    expected.no_reply_expected = no_reply;
    EXPECT_EQ(read_bus_event(message.get()), BusEvent(expected));
  }
}

TEST(NotificationBusReaderTest, ReadsTheStackTagFromTheHintsServersStackBy) {
  const struct {
    std::vector<std::pair<const char*, const char*>> hints;
    const char* tag;
  } cases[] = {
      {{}, ""},
      {{{"x-dunst-stack-tag", "volume"}}, "volume"},
      {{{"x-canonical-private-synchronous", "brilho"}}, "brilho"},
      {{{"synchronous", "s"}, {"x-dunst-stack-tag", "d"}}, "d"},
      {{{"x-dunst-stack-tag", ""}, {"private-synchronous", "p"}}, "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    auto event = read_bus_event(call("org.freedesktop.Notifications", "Notify",
                                     notify_body("Som", 0, "Volume", "", nullptr, c.hints))
                                    .get());
    ASSERT_TRUE(event && std::holds_alternative<Notify>(*event));
    EXPECT_EQ(std::get<Notify>(*event).stack_tag, c.tag);
  }
}

TEST(NotificationBusReaderTest, CutsEveryTextAtTheCaptureBoundAfterReadingTheMarkup) {
  const std::string huge(kMaxCapturedTextBytes + 10, 'a');
  // Markup around the whole body: read before the cut, so the tags go.
  const std::string body = "<b>" + std::string(2 * kMaxCapturedTextBytes, 'c') + "</b>";
  auto event = read_bus_event(call("org.freedesktop.Notifications", "Notify",
                                   notify_body(huge.c_str(), 0, huge.c_str(), body.c_str(),
                                               huge.c_str(), {{"x-dunst-stack-tag", huge.c_str()}}))
                                  .get());
  ASSERT_TRUE(event && std::holds_alternative<Notify>(*event));
  const auto& notify = std::get<Notify>(*event);
  const std::string cut = huge.substr(0, kMaxCapturedTextBytes);
  EXPECT_EQ(notify.app_name, cut);
  EXPECT_EQ(notify.source_app, cut);
  EXPECT_EQ(notify.title, cut);
  EXPECT_EQ(notify.stack_tag, cut);
  EXPECT_EQ(notify.text, std::string(kMaxCapturedTextBytes, 'c'));

  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&dict, "{sv}", "title", g_variant_new_string(huge.c_str()));
  g_variant_builder_add(&dict, "{sv}", "body", g_variant_new_string(huge.c_str()));
  EXPECT_EQ(read_bus_event(call("org.gtk.Notifications", "AddNotification",
                                g_variant_new("(ssa{sv})", huge.c_str(), huge.c_str(), &dict))
                               .get()),
            BusEvent(GtkAdd{cut, cut, cut, cut}));
}

TEST(NotificationBusReaderTest, ReadsRepliesClosesGtkCallsAndOwnerChanges) {
  EXPECT_EQ(read_bus_event(reply(g_variant_new("(u)", 42u), ":1.5", 7).get()),
            BusEvent(Reply{":1.5", 7, ":1.10", 42u}));
  EXPECT_EQ(read_bus_event(reply(g_variant_new("(s)", "x"), ":1.5", 7).get()),
            BusEvent(Reply{":1.5", 7, ":1.10", std::nullopt}));
  EXPECT_EQ(read_bus_event(reply(g_variant_new("(u)", 42u), ":1.5", 7, true).get()),
            BusEvent(Reply{":1.5", 7, ":1.10", std::nullopt}));
  EXPECT_EQ(read_bus_event(
                call("org.freedesktop.Notifications", "CloseNotification", g_variant_new("(u)", 9u))
                    .get()),
            BusEvent(CloseCall{"org.freedesktop.Notifications", 9}));
  EXPECT_EQ(read_bus_event(signal_message("org.freedesktop.Notifications", "NotificationClosed",
                                          g_variant_new("(uu)", 9u, 2u), ":1.10")
                               .get()),
            BusEvent(Closed{":1.10", 9}));

  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&dict, "{sv}", "title", g_variant_new_string("Oi"));
  g_variant_builder_add(&dict, "{sv}", "body", g_variant_new_int32(5));  // not a string
  EXPECT_EQ(read_bus_event(call("org.gtk.Notifications", "AddNotification",
                                g_variant_new("(ssa{sv})", "org.example.Chat", "n1", &dict))
                               .get()),
            BusEvent(GtkAdd{"org.example.Chat", "n1", "Oi", ""}));
  EXPECT_EQ(read_bus_event(call("org.gtk.Notifications", "RemoveNotification",
                                g_variant_new("(ss)", "org.example.Chat", "n1"))
                               .get()),
            BusEvent(GtkRemove{"org.example.Chat", "n1"}));
  EXPECT_EQ(
      read_bus_event(signal_message("org.freedesktop.DBus", "NameOwnerChanged",
                                    g_variant_new("(sss)", "org.gtk.Notifications", ":1.3", ""),
                                    "org.freedesktop.DBus")
                         .get()),
      BusEvent(OwnerChanged{"org.gtk.Notifications", ":1.3", ""}));
}

TEST(NotificationBusReaderTest, IgnoresWhatIsNotOursOrIsMalformed) {
  std::vector<Message> ignored;
  ignored.push_back(call("org.freedesktop.Notifications", "Notify", g_variant_new("(s)", "x")));
  ignored.push_back(call("org.freedesktop.Notifications", "Notify", nullptr));
  ignored.push_back(call("org.freedesktop.Notifications", "Notify",
                         notify_body("a", 0, "b", "c", nullptr), nullptr));  // no sender
  ignored.push_back(call("org.freedesktop.Notifications", "GetCapabilities", nullptr));
  ignored.push_back(call("org.example.Other", "Notify", notify_body("a", 0, "b", "c", nullptr)));
  ignored.push_back(
      call("org.gtk.Notifications", "AddNotification", g_variant_new("(ss)", "a", "b")));
  ignored.push_back(reply(g_variant_new("(u)", 1u), nullptr, 7));  // no destination
  ignored.push_back(signal_message("org.freedesktop.Notifications", "NotificationClosed",
                                   g_variant_new("(u)", 9u), ":1.10"));
  ignored.push_back(signal_message("org.freedesktop.Notifications", "NotificationClosed",
                                   g_variant_new("(uu)", 9u, 1u), nullptr));
  // NameOwnerChanged of another name, or not from the bus.
  ignored.push_back(signal_message("org.freedesktop.DBus", "NameOwnerChanged",
                                   g_variant_new("(sss)", "org.example.X", ":1.3", ""),
                                   "org.freedesktop.DBus"));
  ignored.push_back(signal_message("org.freedesktop.DBus", "NameOwnerChanged",
                                   g_variant_new("(sss)", "org.gtk.Notifications", ":1.3", ""),
                                   ":1.66"));
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(read_bus_event(ignored[i].get()));
  }
  EXPECT_FALSE(read_bus_event(nullptr));
}

}  // namespace
}  // namespace j4::capture
