#include "capture/notification_listener_dbus.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "capture/desktop_entry_name.hpp"
#include "capture/live_notifications.hpp"
#include "capture/notification_bus_reader.hpp"
#include "core/log/log.hpp"
#include "core/util/clock.hpp"
#include "core/util/session_bus.hpp"

namespace j4::capture {
namespace {

constexpr const char* kListenerLogTarget = "j4_workspace_suite::capture";
constexpr const char* kBusDaemonName = "org.freedesktop.DBus";
// What a failed connection means to the user, and what to do about it.
constexpr const char* kNotCapturedWithoutBus =
    "notifications are not captured in this run; to capture them, start the program inside a "
    "desktop session, which has a session bus";
constexpr const char* kNoSessionBusFound =
    "none was found (DBUS_SESSION_BUS_ADDRESS names none and $XDG_RUNTIME_DIR/bus is not this "
    "user's socket)";

// The monitor's match rules. Replies cannot be matched to the calls they
// answer by a rule, so the live list picks out those that answer a Notify
// call; the rules take only the freedesktop server's replies, and the bus's
// errors, which refuse a call in its place (nobody owns the name, its
// activation failed, the server left without replying). A monitor's
// rules are fixed when it becomes one, but the bus matches a well-known
// sender name against the name's owner when it routes each message, so the
// rules follow the name to a restarted or replacing server (its unique name
// would not).
const std::vector<std::string>& notification_rules() {
  static const std::vector<std::string> rules{
      "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
      "type='method_call',interface='org.freedesktop.Notifications',member='CloseNotification'",
      "type='signal',interface='org.freedesktop.Notifications',member='NotificationClosed'",
      "type='method_call',interface='org.gtk.Notifications',member='AddNotification'",
      "type='method_call',interface='org.gtk.Notifications',member='RemoveNotification'",
      "type='method_return',sender='org.freedesktop.Notifications'",
      "type='error',sender='org.freedesktop.Notifications'",
      "type='error',sender='org.freedesktop.DBus'",
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'",
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.gtk.Notifications'",
  };
  return rules;
}

// The access probe asks to observe an interface that nothing uses (an empty
// list would mean everything).
const std::vector<std::string>& probe_rules() {
  static const std::vector<std::string> rules{"type='signal',interface='j4.capture.AccessProbe'"};
  return rules;
}

struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text() const { return error != nullptr ? error->message : "unknown failure"; }
};

}  // namespace

struct DbusNotificationListener::Shared {
  std::string own_name;  // set before the filter is installed
  std::atomic<bool> reply_passed{false};
  std::atomic<bool> observing{false};      // BecomeMonitor succeeded
  std::atomic<std::uint64_t> received{0};  // messages read while observing
  std::mutex mutex;                        // guards own_name and live
  LiveNotifications live;
};

namespace {

using Shared = DbusNotificationListener::Shared;

bool is_own_monitor_reply(GDBusMessage* message, Shared& shared) {
  const auto type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return false;
  const char* sender = g_dbus_message_get_sender(message);
  const char* destination = g_dbus_message_get_destination(message);
  if (sender == nullptr || destination == nullptr || std::string_view(sender) != kBusDaemonName) {
    return false;
  }
  std::lock_guard lock(shared.mutex);
  return shared.own_name == destination;
}

// Runs on GDBus's worker thread for every message the connection receives.
// It consumes every one, so that GDBus never answers anything, except the
// bus's reply to BecomeMonitor, which the waiting call needs.
GDBusMessage* consume_every_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                    gpointer data) {
  if (!incoming) return message;
  Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
  if (!shared.reply_passed.load() && is_own_monitor_reply(message, shared)) {
    shared.reply_passed.store(true);
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
      shared.observing.store(true);
    }
    return message;
  }
  if (shared.observing.load()) {
    shared.received.fetch_add(1);
    if (auto event = read_bus_event(message)) {
      std::lock_guard lock(shared.mutex);
      shared.live.apply(*event, core::monotonic_ms());
    }
  }
  g_object_unref(message);
  return nullptr;
}

void free_shared(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }

struct Monitor {
  GDBusConnection* connection = nullptr;
  unsigned filter_id = 0;
};

void close_monitor(Monitor& monitor) {
  if (monitor.connection == nullptr) return;
  // Closing sends nothing; it only ends the stream.
  g_dbus_connection_close_sync(monitor.connection, nullptr, nullptr);
  g_dbus_connection_remove_filter(monitor.connection, monitor.filter_id);
  g_object_unref(monitor.connection);
  monitor = {};
}

// A private connection to `address` that has become a monitor with `rules`.
// Errors: kSessionBusUnavailable (no connection; over kNotCapturedWithoutBus
// and the reason) or kMonitorAccessDenied (BecomeMonitor refused or
// unanswered), over the bus's reason.
core::Result<Monitor> open_monitor(const std::string& address,
                                   const std::vector<std::string>& rules, int timeout_ms,
                                   const std::shared_ptr<Shared>& shared) {
  GErrorText failure;
  Monitor monitor;
  monitor.connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure.error);
  if (monitor.connection == nullptr) {
    // The program's own stand-in for "no bus" (session_bus.hpp): GLib's
    // complaint about its transport would tell the user nothing.
    std::string cause = address == core::kNoSessionBusAddress ? kNoSessionBusFound : failure.text();
    return std::unexpected(core::Error::message(std::move(cause))
                               .with_context("connecting to the session bus")
                               .with_context(kNotCapturedWithoutBus)
                               .with_context(kSessionBusUnavailable));
  }
  g_dbus_connection_set_exit_on_close(monitor.connection, FALSE);
  {
    std::lock_guard lock(shared->mutex);
    shared->own_name = g_dbus_connection_get_unique_name(monitor.connection);
  }
  monitor.filter_id = g_dbus_connection_add_filter(
      monitor.connection, consume_every_message, new std::shared_ptr<Shared>(shared), free_shared);

  GVariantBuilder rule_list;
  g_variant_builder_init(&rule_list, G_VARIANT_TYPE("as"));
  for (const auto& rule : rules) g_variant_builder_add(&rule_list, "s", rule.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      monitor.connection, kBusDaemonName, "/org/freedesktop/DBus",
      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(asu)", &rule_list, 0u),
      nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &failure.error);
  if (reply == nullptr) {
    close_monitor(monitor);
    return std::unexpected(core::Error::message(failure.text())
                               .with_context("asking the session bus to become a monitor")
                               .with_context(kMonitorAccessDenied));
  }
  g_variant_unref(reply);
  return monitor;
}

}  // namespace

std::optional<std::string> session_bus_address(const core::EnvLookup& env) {
  if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
    return address;
  }
  auto runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return std::nullopt;
  const std::string socket = *runtime + "/bus";
  struct stat st {};
  if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
    return std::nullopt;
  }
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

DbusNotificationListener::DbusNotificationListener(std::optional<std::string> bus_address,
                                                   DesktopNameLookup names)
    : address_(std::move(bus_address)), names_(std::move(names)) {
  if (!names_) names_ = desktop_entry_name;
}

DbusNotificationListener::~DbusNotificationListener() {
  Monitor monitor{connection_, filter_id_};
  close_monitor(monitor);
}

CaptureStatus DbusNotificationListener::access_status() {
  if (!address_) return CaptureStatus::unavailable(kSessionBusUnavailable);
  auto probe =
      open_monitor(*address_, probe_rules(), kAccessProbeTimeoutMs, std::make_shared<Shared>());
  if (!probe) {
    log::warn(kListenerLogTarget, "notification access check: {}", probe.error().display());
    const std::string& code = probe.error().chain().front();
    if (code == kMonitorAccessDenied) return CaptureStatus::permission_needed(code);
    return CaptureStatus::unavailable(code);
  }
  close_monitor(*probe);
  return CaptureStatus::active();
}

core::Status DbusNotificationListener::request_access() {
  if (connection_ != nullptr) return {};
  if (!address_) return core::fail_code(kSessionBusUnavailable);
  auto shared = std::make_shared<Shared>();
  auto monitor = open_monitor(*address_, notification_rules(), kBecomeMonitorTimeoutMs, shared);
  if (!monitor) return std::unexpected(std::move(monitor.error()));
  shared_ = std::move(shared);
  connection_ = monitor->connection;
  filter_id_ = monitor->filter_id;
  return {};
}

core::Result<std::vector<ListedNotification>> DbusNotificationListener::list_notifications() {
  if (connection_ == nullptr) return core::fail("the notification monitor is not open");
  if (g_dbus_connection_is_closed(connection_)) {
    return core::fail("the session bus closed the notification monitor's connection");
  }
  std::vector<LiveNotification> live;
  {
    std::lock_guard lock(shared_->mutex);
    live = shared_->live.take_listing();
  }
  std::vector<ListedNotification> listed;
  listed.reserve(live.size());
  for (auto& notification : live) {
    // Looked up here, on the capture thread: the filter runs on GDBus's worker,
    // which every connection of the process shares.
    if (notification.label_from_desktop_entry) {
      notification.content.display_name = display_name(notification.content.source_app);
    }
    listed.push_back({notification.key, std::move(notification.content)});
  }
  return listed;
}

std::uint64_t DbusNotificationListener::messages_received() const {
  return shared_ ? shared_->received.load() : 0;
}

std::optional<std::string> DbusNotificationListener::display_name(const std::string& app_id) {
  if (auto cached = name_cache_.find(app_id); cached != name_cache_.end()) return cached->second;
  // Bounded: app ids come from any client on the bus.
  if (name_cache_.size() >= 256) name_cache_.clear();
  return name_cache_.emplace(app_id, names_(app_id)).first->second;
}

}  // namespace j4::capture
