/*
 * Tracks the desktop portal's color-scheme setting. Free functions decode the Read reply and
 * SettingChanged parameters into a SystemColorScheme. The watcher runs a private GMainContext on
 * its own thread, which holds a shared_ptr to State. There it gets the session bus asynchronously,
 * subscribes to changes, then reads the current value; changes go to set_system_color_scheme and
 * on_change. The destructor cancels, quits the loop on that context and waits up to 2 s for it to
 * finish, joining the thread or detaching it.
 */
#include "ui/color_scheme.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/log/log.hpp"

namespace j4::ui {
namespace {

constexpr const char* kLogTarget = "j4_ui";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kCallTimeoutMs = 5000;
constexpr auto kStopWait = std::chrono::seconds(2);

// GLib would otherwise start a bus of its own through dbus-launch when the
// session has none.
bool session_bus_configured() {
  // A non-empty bus address is enough; otherwise $XDG_RUNTIME_DIR/bus must exist, and an error
  // from exists counts as absent.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

SystemColorScheme color_scheme_from_setting(std::uint32_t value) {
  // Example: 1 gives PreferDark, while 3 or any other value gives Unknown.
  switch (value) {
    case 0:
      return SystemColorScheme::NoPreference;
    case 1:
      return SystemColorScheme::PreferDark;
    case 2:
      return SystemColorScheme::PreferLight;
    default:
      return SystemColorScheme::Unknown;
  }
}

std::optional<std::uint32_t> unpack_color_scheme(GVariant* value) {
  if (value == nullptr) return std::nullopt;
  // Takes its own reference so the loop can release each layer; the caller's reference is
  // untouched.
  GVariant* current = g_variant_ref(value);
  // Bounded: a reply cannot make us loop on nested variants.
  for (int depth = 0; depth < 4 && g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<std::uint32_t> out;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(current);
  g_variant_unref(current);
  return out;
}

namespace {

// The scheme of a setting's value as the portal sends it; releases `value`.
SystemColorScheme scheme_of_value(GVariant* value) {
  const auto number = unpack_color_scheme(value);
  // unpack_color_scheme kept its own reference, so this drops the one the caller passed in.
  g_variant_unref(value);
  return number ? color_scheme_from_setting(*number) : SystemColorScheme::Unknown;
}

}  // namespace

SystemColorScheme scheme_of_read_reply(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
    return SystemColorScheme::Unknown;
  }
  GVariant* value = nullptr;
  // The "v" format hands out a new reference, which scheme_of_value releases.
  g_variant_get(reply, "(v)", &value);
  return scheme_of_value(value);
}

std::optional<SystemColorScheme> scheme_of_setting_changed(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return std::nullopt;
  }
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The &s formats borrow strings from parameters and need no freeing; value is owned and must be
  // released on every path.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  // The subscription filters only on the namespace, so other keys in it arrive here and are
  // dropped.
  if (std::string_view(ns) != kNamespace || std::string_view(key) != kKey) {
    g_variant_unref(value);
    return std::nullopt;
  }
  return scheme_of_value(value);
}

// Everything the watcher's thread works with; the thread shares its
// ownership. Async calls hold the state by pointer; the thread does not end
// before each of them has called back.
struct ColorSchemeWatcher::State {
  std::mutex mutex;  // guards on_change and done
  std::condition_variable finished;
  std::function<void()> on_change;
  bool done = false;
  // Bus name used both as the signal sender and as the Read call's destination.
  std::string portal_name;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  // Outstanding callbacks that still hold the State pointer: the bus lookup, the read, and the
  // subscription's destroy notify. It is touched only on the watcher thread.
  int pending = 0;

  // The connection is released in run, not here.
  ~State() {
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void update(SystemColorScheme scheme) {
    // An unchanged scheme gives no callback, so a read reply and a signal with the same value
    // notify once.
    if (scheme == system_color_scheme()) return;
    set_system_color_scheme(scheme);
    log::debug(kLogTarget, "system colour scheme is now {}", static_cast<int>(scheme));
    // The destructor clears on_change under this lock, so no call starts after it has done so.
    std::lock_guard lock(mutex);
    if (on_change) on_change();
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
    if (const auto scheme = scheme_of_setting_changed(parameters)) {
      static_cast<State*>(data)->update(*scheme);
    }
  }

  // Runs once the subscription has ended, balancing its share of the increment in on_bus.
  static void on_unsubscribed(gpointer data) { --static_cast<State*>(data)->pending; }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<State*>(data);
    // Decremented first so that every return path is counted.
    --self->pending;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      // Cancellation comes from the destructor and is expected, so it is not logged.
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        log::debug(kLogTarget, "colour scheme not readable: {}", error->message);
      }
      g_error_free(error);
      return;
    }
    // A reply that is not (v) or not a uint32 gives Unknown, which also reaches
    // set_system_color_scheme if it differs.
    self->update(scheme_of_read_reply(reply));
    g_variant_unref(reply);
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<State*>(data);
    --self->pending;
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (connection == nullptr) {
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        log::debug(kLogTarget, "no session bus for the colour scheme: {}", error->message);
      }
      g_error_free(error);
      return;
    }
    // The watcher began stopping while the bus lookup finished, so the connection is dropped
    // without subscribing.
    if (g_cancellable_is_cancelled(self->cancellable)) {
      g_object_unref(connection);
      return;
    }
    self->connection = connection;
    // Subscribe first so that a change between the read and its reply is not lost.
    self->subscription = g_dbus_connection_signal_subscribe(
        connection, self->portal_name.c_str(), kSettingsInterface, "SettingChanged", kPortalPath,
        kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &State::on_setting_changed, self,
        &State::on_unsubscribed);
    self->pending += 2;  // the subscription and the read
    // The same cancellable lets the destructor cut the read short; its callback still runs and is
    // counted in pending.
    g_dbus_connection_call(connection, self->portal_name.c_str(), kPortalPath, kSettingsInterface,
                           "Read", g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, self->cancellable,
                           &State::on_read, self);
  }

  void run() {
    // Made the thread default so that the async callbacks dispatch on this loop.
    g_main_context_push_thread_default(context);
    // Counts the bus lookup started on the next line.
    ++pending;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable, &State::on_bus, this);
    g_main_loop_run(loop);
    // Ending the subscription later runs on_unsubscribed, which the loop below waits for.
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection, subscription);
    // Cancelled calls and the ended subscription still report back on this
    // context; wait for them so that nothing refers to the state later.
    while (pending > 0) g_main_context_iteration(context, TRUE);
    if (connection != nullptr) g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    std::lock_guard lock(mutex);
    // Set only after every callback has run and the connection is released, so the destructor's
    // wait means nothing refers to State.
    done = true;
    finished.notify_all();
  }
};

ColorSchemeWatcher::ColorSchemeWatcher(std::function<void()> on_change,
                                       std::string portal_bus_name) {
  // Without a session bus, no state or thread exists, the destructor does nothing, and the scheme
  // is never updated.
  if (!session_bus_configured()) return;
  state_ = std::make_shared<State>();
  state_->on_change = std::move(on_change);
  state_->portal_name = std::move(portal_bus_name);
  // The thread keeps its own reference, so State outlives a detached thread.
  thread_ = std::thread([state = state_] {
    pthread_setname_np(pthread_self(), "j4-colorscheme");
    state->run();
  });
}

ColorSchemeWatcher::~ColorSchemeWatcher() {
  if (!state_) return;
  // Cancelling first makes a pending bus lookup or read end with G_IO_ERROR_CANCELLED.
  g_cancellable_cancel(state_->cancellable);
  // The quit is queued on the watcher's context, so it runs on that thread even while it is busy.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  std::unique_lock lock(state_->mutex);
  // Cleared under the lock, so no change callback starts once this line has run.
  state_->on_change = nullptr;
  if (state_->finished.wait_for(lock, kStopWait, [this] { return state_->done; })) {
    lock.unlock();
    thread_.join();
  } else {
    lock.unlock();
    log::warn(kLogTarget, "colour-scheme watcher still waits for the bus; left to finish");
    // The detached thread still finishes its cleanup on the State it shares; nothing refers to the
    // watcher object.
    thread_.detach();
  }
}

}  // namespace j4::ui
