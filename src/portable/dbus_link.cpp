/*
 * Connects to D-Bus through GLib and makes blocking method calls with time limits.
 * bus_addresses_from_env picks the session and system addresses from the environment, dropping
 * autolaunch: and disabled: entries. DbusLink holds one lazily opened connection in Impl. Every
 * call passes through connected(), which replaces a closed connection and, after a failed connect,
 * returns nothing for kReconnectPause. connect_bounded runs GLib's asynchronous connect on a
 * private main context so that it can be cancelled, sharing a heap-allocated PendingConnect with
 * its callback.
 */
#include "portable/dbus_link.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace j4::portable {
namespace {

constexpr const char* kStandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// A socket under XDG_RUNTIME_DIR counts only if it is a socket owned by this user.
bool is_user_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

// What a pending connect shares with its callback. A connect that outlives
// its wait is abandoned: the callback, should it ever run, frees it.
struct PendingConnect {
  GDBusConnection* connection = nullptr;
  bool done = false;
  bool abandoned = false;
};

// If the waiter has given up, this callback owns the PendingConnect: it releases any connection
// and frees the PendingConnect. Otherwise it hands the connection to the waiter, which is null on
// failure or cancellation.
void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingConnect*>(data);
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (pending->abandoned) {
    if (connection != nullptr) g_object_unref(connection);
    delete pending;
    return;
  }
  pending->connection = connection;
  pending->done = true;
}

// Cancels the connect once `timeout` has passed; the callback still runs afterwards and reports
// failure.
gboolean on_connect_timeout(gpointer data) {
  g_cancellable_cancel(G_CANCELLABLE(data));
  return G_SOURCE_REMOVE;
}

// Connects with authentication and the bus's Hello, waiting at most
// `timeout` and then as long again for the cancellation to land. GLib's
// synchronous connect takes no time-out, so the asynchronous one runs on a
// context of our own.
GDBusConnection* connect_bounded(const std::string& address, std::chrono::milliseconds timeout) {
  GMainContext* context = g_main_context_new();
  // Made thread-default so that the asynchronous connect delivers its callback on this context,
  // which only this thread iterates.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  auto* pending = new PendingConnect;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, on_connected, pending);

  const auto ms = static_cast<guint>(timeout.count());
  GSource* cancel_timer = g_timeout_source_new(ms);
  g_source_set_callback(cancel_timer, on_connect_timeout, cancellable, nullptr);
  g_source_attach(cancel_timer, context);
  // The hard deadline is twice the timeout. With 300 ms, the cancel fires at 300 ms and the loop
  // waits up to 300 ms more for the callback, 600 ms in all.
  const gint64 give_up = g_get_monotonic_time() + 2 * static_cast<gint64>(ms) * 1000;
  // This timer does nothing but wake the blocking iteration at the deadline, so the loop sees that
  // the deadline has passed.
  GSource* give_up_timer = g_timeout_source_new(2 * ms);
  g_source_set_callback(
      give_up_timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(give_up_timer, context);
  // Each iteration blocks until some source on the context is ready: the connect, the cancel or
  // the deadline timer.
  while (!pending->done && g_get_monotonic_time() < give_up) {
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(cancel_timer);
  g_source_unref(cancel_timer);
  g_source_destroy(give_up_timer);
  g_source_unref(give_up_timer);

  GDBusConnection* connection = nullptr;
  if (pending->done) {
    connection = pending->connection;
    delete pending;
  } else {
    // The connect is still unfinished, so ownership of pending passes to the callback through
    // abandoned.
    g_cancellable_cancel(cancellable);
    pending->abandoned = true;
  }
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // Keeps this connection from ending the process when it closes.
  if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

}  // namespace

// Splits on ';' and keeps the non-empty entries that are not autolaunch: or disabled:, joined
// again with ';'. For example, "autolaunch:;unix:path=/x;" gives "unix:path=/x". When nothing is
// kept, there is no address.
std::optional<std::string> usable_bus_address(std::string_view address) {
  std::string kept;
  while (!address.empty()) {
    const auto end = address.find(';');
    const std::string_view entry = address.substr(0, end);
    if (!entry.empty() && !entry.starts_with("autolaunch:") && !entry.starts_with("disabled:")) {
      if (!kept.empty()) kept += ';';
      kept += entry;
    }
    if (end == std::string_view::npos) break;
    address.remove_prefix(end + 1);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

BusAddresses bus_addresses_from_env(const core::EnvLookup& env) {
  BusAddresses out;
  // A set session variable wins even if none of its entries are usable. The runtime-dir socket is
  // tried only when the variable is unset or empty.
  if (auto session = env("DBUS_SESSION_BUS_ADDRESS"); session && !session->empty()) {
    out.session = usable_bus_address(*session);
  } else if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    const std::string socket = *runtime + "/bus";
    if (is_user_socket(socket)) out.session = "unix:path=" + socket;
  }
  if (auto system = env("DBUS_SYSTEM_BUS_ADDRESS"); system && !system->empty()) {
    out.system = usable_bus_address(*system);
  } else {
    // An unset or empty DBUS_SYSTEM_BUS_ADDRESS falls back to the standard socket path.
    out.system = kStandardSystemBus;
  }
  return out;
}

// After a connect that failed, the bus is left alone this long, so that a
// bus that hangs costs one time-out now and then, not one per question.
constexpr auto kReconnectPause = std::chrono::seconds(2);

struct DbusLink::Impl {
  std::optional<std::string> address;
  std::chrono::milliseconds timeout;
  GDBusConnection* connection = nullptr;
  // Time of the last failed connect; a successful connect clears it.
  std::optional<std::chrono::steady_clock::time_point> failed_at;

  ~Impl() { drop(); }

  void drop() {
    if (connection == nullptr) return;
    g_object_unref(connection);
    connection = nullptr;
  }

  GDBusConnection* connected() {
    // A connection the peer has closed is released, so the lines below reconnect.
    if (connection != nullptr && g_dbus_connection_is_closed(connection)) drop();
    if (connection != nullptr || !address) return connection;
    const auto now = std::chrono::steady_clock::now();
    // Within 2 s of a failure no connect is tried. After a failure at t, a call at t+1 s gets
    // nothing and a call at t+2 s connects again.
    if (failed_at && now - *failed_at < kReconnectPause) return nullptr;
    connection = connect_bounded(*address, timeout);
    if (connection == nullptr) {
      // now was taken before the connect, so the connect's own time counts toward the pause.
      failed_at = now;
    } else {
      failed_at.reset();
    }
    return connection;
  }

  // The reply of `method`, of type `reply_type`; nothing on any failure.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply_type) {
    GDBusConnection* bus = connected();
    if (bus == nullptr) {
      // parameters comes from g_variant_new as a floating reference. Sinking and then unreffing it
      // frees it when no call consumes it.
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    // Blocks for up to `timeout`. NO_AUTO_START keeps the bus from starting an absent service, so
    // the call fails instead. A reply of another type, or any error, gives null.
    return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       static_cast<gint>(timeout.count()), nullptr, nullptr);
  }

  // The one value that a method without arguments returns, of `reply_type`
  // (a one-element tuple whose element reads into a T); nothing on any failure.
  template <typename T>
  std::optional<T> call_single(const char* name, const char* path, const char* interface,
                               const char* method, const char* reply_type) {
    GVariant* reply = call(name, path, interface, method, nullptr, reply_type);
    if (reply == nullptr) return std::nullopt;
    T value{};
    // reply_type also serves as the format string, so T must match its one element; for example,
    // "(u)" reads into a guint32.
    g_variant_get(reply, reply_type, &value);
    g_variant_unref(reply);
    return value;
  }
};

DbusLink::DbusLink(std::optional<std::string> address, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->address = std::move(address);
  impl_->timeout = timeout;
}

DbusLink::~DbusLink() = default;

std::optional<bool> DbusLink::call_bool(const char* name, const char* path, const char* interface,
                                        const char* method) {
  const auto value = impl_->call_single<gboolean>(name, path, interface, method, "(b)");
  if (!value) return std::nullopt;
  // Any gboolean other than FALSE counts as true.
  return *value != FALSE;
}

std::optional<std::uint32_t> DbusLink::call_u32(const char* name, const char* path,
                                                const char* interface, const char* method) {
  return impl_->call_single<guint32>(name, path, interface, method, "(u)");
}

std::optional<std::uint64_t> DbusLink::call_u64(const char* name, const char* path,
                                                const char* interface, const char* method) {
  return impl_->call_single<guint64>(name, path, interface, method, "(t)");
}

bool DbusLink::call_with_u64_u32(const char* name, const char* path, const char* interface,
                                 const char* method, std::uint64_t first, std::uint32_t second) {
  GVariant* reply = impl_->call(
      name, path, interface, method,
      g_variant_new("(tu)", static_cast<guint64>(first), static_cast<guint32>(second)), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<bool> DbusLink::bool_property(const char* name, const char* path,
                                            const char* interface, const char* property) {
  GVariant* reply = impl_->call(name, path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", interface, property), "(v)");
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> out;
  // Get returns a variant; a property that is not boolean gives nothing rather than an error.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

}  // namespace j4::portable
