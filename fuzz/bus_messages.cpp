// The session-bus messages the notification monitor reads. Any bytes that the
// bus library takes for a message give the same event (or none) read directly
// and read again after the message is written out and parsed back, with each
// text cut to 64 KiB on a character's edge. A message built from outside texts
// on each notification interface gives exactly the event those texts make:
// the body as its markup's text, the desktop-entry hint before the app name,
// the stack-tag hint, the no-reply flag, and nothing for another interface,
// member or body type.

#include <fuzzer/FuzzedDataProvider.h>
#include <gio/gio.h>

#include <memory>

#include "capture/captured_notification.hpp"
#include "capture/notification_bus_reader.hpp"
#include "capture/notification_markup.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace capture = j4::capture;
namespace event = capture::bus_event;

// Each Message owns one reference to its GDBusMessage, and this deleter drops it with
// g_object_unref. Every message this file makes goes straight into a Message, so each one is
// released on every return path.
struct MessageDeleter {
  void operator()(GDBusMessage* message) const { g_object_unref(message); }
};
using Message = std::unique_ptr<GDBusMessage, MessageDeleter>;

// The message of `bytes`, or null when the bus library refuses them.
Message parse_blob(std::span<const std::uint8_t> bytes) {
  // The error is freed without being inspected. A refused blob shows up only as the null message
  // returned, and the caller treats that as "not a message".
  GError* error = nullptr;
  // The library's signature takes a non-const pointer, so the span's const data is cast to fit it.
  Message message(g_dbus_message_new_from_blob(const_cast<guchar*>(bytes.data()), bytes.size(),
                                               G_DBUS_CAPABILITY_FLAGS_NONE, &error));
  if (error != nullptr) g_error_free(error);
  return message;
}

// `message` written out and parsed back; null when it cannot be written.
Message round_trip(GDBusMessage* message) {
  // The size is zeroed before the call so that it holds a defined value on the failure path as
  // well.
  gsize size = 0;
  GError* error = nullptr;
  guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
  if (blob == nullptr) {
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  // The blob returned by g_dbus_message_to_blob is freed with g_free, and only after parse_blob
  // has built the new message from it.
  Message again = parse_blob({blob, size});
  g_free(blob);
  return again;
}

// The event read from the raw message must match the one read after a write-and-parse round trip.
// When the message cannot be written, the comparison is skipped and the remaining checks still
// run.
void check_blob(std::span<const std::uint8_t> bytes) {
  const Message message = parse_blob(bytes);
  if (!message) return;
  const auto read = capture::read_bus_event(message.get());
  const Message again = round_trip(message.get());
  if (again) FUZZ_CHECK(capture::read_bus_event(again.get()) == read);
  if (!read) return;
  // The bus daemon fills in every sender itself; a message that names an empty
  // one is read as it says, so the names are not checked here.
  // Every text is cut to its bound, never inside a UTF-8 sequence (the bus
  // library takes only valid UTF-8 for a string).
  const auto kept = [](const std::string& text) {
    // A text passes only if it fits kMaxCapturedTextBytes and is still valid UTF-8, so any cut has
    // to land on a character's edge.
    return text.size() <= capture::kMaxCapturedTextBytes && j4::core::is_valid_utf8(text);
  };
  if (const auto* notify = std::get_if<event::Notify>(&*read)) {
    // source_app falls back to app_name, so it may be empty only when app_name is too. For
    // example, app "Foo" with no desktop-entry hint gives source_app "Foo".
    FUZZ_CHECK(!notify->source_app.empty() || notify->app_name.empty());
    FUZZ_CHECK(kept(notify->source_app) && kept(notify->app_name) && kept(notify->title) &&
               kept(notify->text) && kept(notify->stack_tag));
  } else if (const auto* add = std::get_if<event::GtkAdd>(&*read)) {
    FUZZ_CHECK(kept(add->app_id) && kept(add->id) && kept(add->title) && kept(add->text));
  } else if (const auto* changed = std::get_if<event::OwnerChanged>(&*read)) {
    // Owner changes are reported only for the two notification names that are watched. A change
    // for any other name must read as no event.
    FUZZ_CHECK(changed->name == capture::kFreedesktopNotificationsName ||
               changed->name == capture::kGtkNotificationsName);
  }
}

// Texts that a D-Bus string can hold: UTF-8 without NUL.
std::string bus_text(FuzzedDataProvider& input, std::size_t most = 64) {
  // Lossy decoding turns any bytes into UTF-8, and NULs are erased afterwards because a D-Bus
  // string cannot hold one. `most` bounds the bytes taken from the input, not the decoded length.
  std::string text = j4::core::decode_utf8_lossy(input.ConsumeRandomLengthString(most));
  std::erase(text, '\0');
  return text;
}

const char* unique_name(FuzzedDataProvider& input) {
  // A few fixed unique names are enough to vary the sender and destination while keeping each of
  // them a valid bus name.
  return input.PickValueInArray<const char*>({":1.5", ":1.10", ":1.4242"});
}

// This builds a hints dictionary of string values. With other_types it also adds a byte "urgency"
// and an int32 "title". The expected events never change because of those two entries, so the
// reader has to skip values that are not strings.
GVariant* dictionary(const std::vector<std::pair<std::string, std::string>>& strings,
                     bool other_types) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : strings) {
    g_variant_builder_add(&builder, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
  }
  if (other_types) {
    g_variant_builder_add(&builder, "{sv}", "urgency", g_variant_new_byte(2));
    g_variant_builder_add(&builder, "{sv}", "title", g_variant_new_int32(5));
  }
  return g_variant_builder_end(&builder);
}

// expected is nullopt when the reader should give no event for the message.
struct Built {
  Message message;
  std::optional<capture::BusEvent> expected;
};

Built build_notify(FuzzedDataProvider& input) {
  const char* sender = unique_name(input);
  // Serials start at 1 because D-Bus does not allow a serial of zero.
  const auto serial = input.ConsumeIntegralInRange<std::uint32_t>(1, 1u << 31);
  const std::string app = bus_text(input);
  const auto replaces = input.ConsumeIntegral<std::uint32_t>();
  const std::string title = bus_text(input);
  const std::string body = bus_text(input, 256);
  const bool with_entry = input.ConsumeBool();
  const std::string entry = bus_text(input);
  const bool with_tag = input.ConsumeBool();
  const std::string tag = bus_text(input);
  const bool no_reply = input.ConsumeBool();
  std::vector<std::pair<std::string, std::string>> hints;
  if (with_entry) hints.emplace_back("desktop-entry", entry);
  if (with_tag) hints.emplace_back("x-dunst-stack-tag", tag);
  // The arguments follow Notify's order: app name, replaces id, icon, title, body, actions, hints
  // and timeout. The @ forms take ready-made variants for the empty action list and the hints.
  GVariant* value =
      g_variant_new("(susss@as@a{sv}i)", app.c_str(), replaces, "icon", title.c_str(), body.c_str(),
                    g_variant_new_strv(nullptr, 0), dictionary(hints, input.ConsumeBool()), -1);
  Message message(g_dbus_message_new_method_call(capture::kFreedesktopNotificationsName,
                                                 "/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", "Notify"));
  g_dbus_message_set_body(message.get(), value);
  g_dbus_message_set_sender(message.get(), sender);
  g_dbus_message_set_serial(message.get(), serial);
  // The no-reply flag is set only when chosen, and the expected event's last field mirrors it.
  if (no_reply) g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  // A non-empty desktop-entry hint becomes the source app ahead of the app name. With with_entry
  // and entry "" the app name is used instead. The body is expected as the text of its markup, and
  // the stack tag is empty without the hint.
  event::Notify notify{sender,
                       serial,
                       replaces,
                       with_entry && !entry.empty() ? entry : app,
                       app,
                       title,
                       capture::notification_body_text(body),
                       with_tag ? tag : "",
                       no_reply};
  return {std::move(message), notify};
}

// The expected Reply carries an id only for a method return whose body is one uint32. An error
// reply, or a body holding one string, gives nullopt.
Built build_reply(FuzzedDataProvider& input) {
  const bool error = input.ConsumeBool();
  const bool with_id = input.ConsumeBool();
  const char* caller = unique_name(input);
  const char* server = unique_name(input);
  const auto serial = input.ConsumeIntegralInRange<std::uint32_t>(1, 1u << 31);
  const auto id = input.ConsumeIntegral<std::uint32_t>();
  Message message(g_dbus_message_new());
  g_dbus_message_set_message_type(
      message.get(), error ? G_DBUS_MESSAGE_TYPE_ERROR : G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
  // D-Bus requires an error name on an error message. Without it the message could not be written,
  // and check_built insists that every built message round-trips.
  if (error) g_dbus_message_set_error_name(message.get(), "org.example.Failed");
  g_dbus_message_set_body(message.get(), with_id ? g_variant_new("(u)", id)
                                                 : g_variant_new("(s)", bus_text(input).c_str()));
  g_dbus_message_set_destination(message.get(), caller);
  g_dbus_message_set_sender(message.get(), server);
  // The reply serial ties this message to the call it answers, and the expected Reply keeps that
  // value. The reply's own serial is fixed at 1.
  g_dbus_message_set_reply_serial(message.get(), serial);
  g_dbus_message_set_serial(message.get(), 1);
  event::Reply reply{caller, serial, server, with_id && !error ? std::optional(id) : std::nullopt};
  return {std::move(message), reply};
}

Built build_gtk(FuzzedDataProvider& input) {
  const bool add = input.ConsumeBool();
  const std::string app_id = bus_text(input);
  const std::string id = bus_text(input);
  const std::string title = bus_text(input);
  const std::string body = bus_text(input, 256);
  std::vector<std::pair<std::string, std::string>> fields;
  if (input.ConsumeBool()) fields.emplace_back("title", title);
  if (input.ConsumeBool()) fields.emplace_back("body", body);
  Message message(g_dbus_message_new_method_call(capture::kGtkNotificationsName,
                                                 "/org/gtk/Notifications", "org.gtk.Notifications",
                                                 add ? "AddNotification" : "RemoveNotification"));
  // RemoveNotification takes only the app id and the notification id, so no dictionary is built
  // for it.
  GVariant* value =
      add ? g_variant_new("(ss@a{sv})", app_id.c_str(), id.c_str(), dictionary(fields, false))
          : g_variant_new("(ss)", app_id.c_str(), id.c_str());
  g_dbus_message_set_body(message.get(), value);
  // The sender is consumed for both members before the early return, so both branches read the
  // input alike.
  g_dbus_message_set_sender(message.get(), unique_name(input));
  g_dbus_message_set_serial(message.get(), 3);
  if (!add) return {std::move(message), event::GtkRemove{app_id, id}};
  // The gtk route's texts are plain: its body is not markup.
  const bool has_title = !fields.empty() && fields.front().first == "title";
  const bool has_body = !fields.empty() && fields.back().first == "body";
  return {std::move(message),
          event::GtkAdd{app_id, id, has_title ? title : "", has_body ? body : ""}};
}

// NotificationClosed becomes a Closed event from its sender and first uint32. The second uint32 is
// consumed from the input but is not expected in the event.
Built build_signal(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    const char* server = unique_name(input);
    const auto id = input.ConsumeIntegral<std::uint32_t>();
    Message message(g_dbus_message_new_signal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "NotificationClosed"));
    g_dbus_message_set_body(message.get(),
                            g_variant_new("(uu)", id, input.ConsumeIntegral<std::uint32_t>()));
    g_dbus_message_set_sender(message.get(), server);
    g_dbus_message_set_serial(message.get(), 9);
    return {std::move(message), event::Closed{server, id}};
  }
  const char* name =
      input.PickValueInArray<const char*>({capture::kFreedesktopNotificationsName,
                                           capture::kGtkNotificationsName, "org.example.Other"});
  // An empty owner stands for a name that has no owner, on the old or the new side.
  const char* old_owner = input.PickValueInArray<const char*>({"", ":1.5", ":1.10"});
  const char* new_owner = input.PickValueInArray<const char*>({"", ":1.5", ":1.10"});
  const bool from_bus = input.ConsumeBool();
  Message message(g_dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameOwnerChanged"));
  g_dbus_message_set_body(message.get(), g_variant_new("(sss)", name, old_owner, new_owner));
  g_dbus_message_set_sender(message.get(), from_bus ? "org.freedesktop.DBus" : ":1.5");
  g_dbus_message_set_serial(message.get(), 11);
  const bool ours = std::string_view(name) != "org.example.Other";
  // NameOwnerChanged counts only when the bus daemon sent it and it names a watched name. Any
  // other sender or name yields no event.
  if (!from_bus || !ours) return {std::move(message), std::nullopt};
  return {std::move(message), event::OwnerChanged{name, old_owner, new_owner}};
}

// The same calls on another interface or member, or with another body: none
// of ours.
Built build_stranger(FuzzedDataProvider& input) {
  const char* interface = input.PickValueInArray<const char*>(
      {"org.freedesktop.Notifications", "org.gtk.Notifications", "org.example.Notifications"});
  const char* member = input.PickValueInArray<const char*>(
      {"Notify", "CloseNotification", "AddNotification", "RemoveNotification", "GetCapabilities"});
  // The interface and member are picked independently, so some picks match real calls. Those still
  // read as none because the body does not fit them.
  Message message(g_dbus_message_new_method_call(nullptr, "/x", interface, member));
  // A body of one text fits none of the calls read.
  g_dbus_message_set_body(message.get(), g_variant_new("(s)", bus_text(input).c_str()));
  g_dbus_message_set_sender(message.get(), unique_name(input));
  g_dbus_message_set_serial(message.get(), 5);
  return {std::move(message), std::nullopt};
}

Built build_close(FuzzedDataProvider& input) {
  // "" stands for a call with no destination: it is passed to the library as nullptr, and the
  // expected CloseCall keeps "".
  const char* destination =
      input.PickValueInArray<const char*>({":1.10", capture::kFreedesktopNotificationsName, ""});
  const auto id = input.ConsumeIntegral<std::uint32_t>();
  Message message(g_dbus_message_new_method_call(
      *destination != '\0' ? destination : nullptr, "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "CloseNotification"));
  g_dbus_message_set_body(message.get(), g_variant_new("(u)", id));
  g_dbus_message_set_sender(message.get(), unique_name(input));
  g_dbus_message_set_serial(message.get(), 6);
  return {std::move(message), event::CloseCall{destination, id}};
}

// Values 0 through 4 pick one builder each, and 5 falls to the stranger builder through default.
// The order of the case labels does not affect which builder is chosen.
void check_built(FuzzedDataProvider& input) {
  Built built;
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      built = build_notify(input);
      break;
    case 4:
      built = build_close(input);
      break;
    case 1:
      built = build_reply(input);
      break;
    case 2:
      built = build_gtk(input);
      break;
    case 3:
      built = build_signal(input);
      break;
    default:
      built = build_stranger(input);
      break;
  }
  // Every built message must survive being written out and parsed back, and the parsed form must
  // read as exactly the expected event.
  const Message sent = round_trip(built.message.get());
  FUZZ_CHECK(sent != nullptr);
  FUZZ_CHECK(capture::read_bus_event(sent.get()) == built.expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && (data[0] == 'l' || data[0] == 'B')) {
    // A message as it comes off the bus (its first byte tells its byte order).
    check_blob({data, size});
  } else {
    // Any other input drives the builders, each taking its choices and texts from the
    // FuzzedDataProvider.
    FuzzedDataProvider input(data, size);
    check_built(input);
  }
  return 0;
}
