/*
 * Serves fake presence interfaces over D-Bus from a thread of its own that runs a private GLib
 * main context. The constructor starts State::run on that thread and blocks until run has
 * registered each requested object and owned its well-known name. The test sets State's atomics
 * from its own thread, and the loop reads them in on_call and on_get_property. The destructor
 * queues a quit on the loop's context and joins the thread, which then fails any held calls and
 * tears the connection down. UnlockedSessionBus pairs a private bus with a GNOME screen saver fake
 * left at its unlocked default.
 */
#include "testing/presence_service_fake.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "portable/presence_system.hpp"
#include "testing/hang_bound.hpp"
#include "testing/private_bus.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
    <method name="GetSessionIdleTime"><arg type="u" direction="out"/></method>
  </interface>
  <interface name="org.gnome.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
  </interface>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" direction="out"/></method>
  </interface>
</node>)";

struct ServiceInfo {
  const char* name;
  const char* path;
  int interface_index;  // in kXml
};

// Maps a service to its well-known name, its object path and the position of its interface in
// kXml. That position also indexes State::locked, so Logind reads locked[0], the freedesktop saver
// locked[1] and GNOME's saver locked[2].
ServiceInfo info_of(PresenceService service) {
  switch (service) {
    case PresenceService::Logind:
      return {"org.freedesktop.login1", "/org/freedesktop/login1/session/auto", 0};
    case PresenceService::FreedesktopScreenSaver:
      return {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", 1};
    case PresenceService::GnomeScreenSaver:
      return {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", 2};
    case PresenceService::MutterIdleMonitor:
      return {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", 3};
  }
  return {"", "", 0};
}

constexpr int kServiceCount = 4;

}  // namespace

struct PresenceServiceFake::State {
  std::atomic<bool> locked[kServiceCount] = {false, false, false, false};
  std::atomic<std::uint64_t> idle{0};
  std::atomic<std::uint32_t> session_idle{0};
  std::atomic<bool> refuse_session_idle{false};
  // Counts method calls and property reads alike, held calls included.
  std::atomic<std::size_t> calls{0};

  std::mutex mutex;
  std::condition_variable ready;
  bool started = false;
  bool ok = false;
  bool hold = false;                         // under mutex, read on the loop
  // Only the loop thread pushes to and walks this vector, so it needs no lock.
  std::vector<GDBusMethodInvocation*> held;  // the loop thread's only
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  ~State() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  bool holding() {
    std::lock_guard lock(mutex);
    return hold;
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<State*>(data);
    ++self->calls;
    // The call is counted before it is held, so a test can see that a caller reached the fake
    // while that caller is still waiting.
    if (self->holding()) {
      self->held.push_back(invocation);
      return;
    }
    const std::string name = interface;
    // Only the idle monitor is told apart by its interface name; any other method that is not
    // GetSessionIdleTime is GetActive.
    if (name == "org.gnome.Mutter.IdleMonitor") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(t)", guint64{self->idle.load()}));
      return;
    }
    if (std::string(method) == "GetSessionIdleTime") {
      if (self->refuse_session_idle.load()) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.NotSupported", "not on this platform");
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", guint32{self->session_idle.load()}));
      return;
    }
    // Only the two screen savers reach here, since logind's interface in kXml has no methods; the
    // interface name picks locked[1] or locked[2].
    const int index = name == "org.freedesktop.ScreenSaver" ? 1 : 2;
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(b)", self->locked[index].load() ? TRUE : FALSE));
  }

  // GDBus answers the Get of a property with what this returns at once, so
  // logind's answer cannot be held.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GError**, gpointer data) {
    auto* self = static_cast<State*>(data);
    ++self->calls;
    return g_variant_new_boolean(self->locked[0].load() ? TRUE : FALSE);
  }

  void finish(bool result) {
    std::lock_guard lock(mutex);
    started = true;
    ok = result;
    ready.notify_all();
  }

  void run(std::string address, std::vector<PresenceService> services) {
    // Connecting with this context as the thread default makes GDBus dispatch the registered
    // objects' calls on it, so they run only inside this thread's loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = connect_to_bus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    std::vector<guint> registrations;
    bool ok_so_far = connection != nullptr && node != nullptr;
    static const GDBusInterfaceVTable vtable{&State::on_call, &State::on_get_property, nullptr, {}};
    for (const PresenceService service : services) {
      if (!ok_so_far) break;
      const ServiceInfo info = info_of(service);
      // The object is registered before its name is requested, so a client that sees the name
      // owned finds the object already answering.
      const guint id = g_dbus_connection_register_object(connection, info.path,
                                                         node->interfaces[info.interface_index],
                                                         &vtable, this, nullptr, nullptr);
      if (id == 0) ok_so_far = false;
      registrations.push_back(id);
      // For GnomeScreenSaver this asks for org.gnome.ScreenSaver with flag 4. A reply of 1 means
      // the fake owns the name; any other result, or no reply within 10 s, fails the setup.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", info.name, 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      std::uint32_t result = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      if (result != 1 /* primary owner */) ok_so_far = false;
    }
    // The constructor is woken before the loop runs; calls arriving in between wait in the context
    // and are dispatched once the loop starts.
    finish(ok_so_far);
    if (ok_so_far) g_main_loop_run(loop);

    // Held calls get an error reply here, so clients waiting on them are released rather than left
    // to their own time-outs.
    for (GDBusMethodInvocation* invocation : held) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.j4test.Error.Gone", "gone");
    }
    for (const guint id : registrations) {
      if (id != 0) g_dbus_connection_unregister_object(connection, id);
    }
    // Dispatches whatever is still pending on the context before the connection is flushed and
    // closed.
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (connection != nullptr) {
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
  }
};

PresenceServiceFake::PresenceServiceFake(const std::string& address,
                                         std::vector<PresenceService> services)
    : state_(std::make_shared<State>()) {
  // A raw State pointer is enough here, because the destructor joins the thread before state_ can
  // be released.
  state_->thread = std::thread([state = state_.get(), address, services = std::move(services)] {
    state->run(address, services);
  });
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [this] { return state_->started; });
  if (!state_->ok) {
    lock.unlock();
    setup_failed("serving the presence fakes on a private bus");
  }
}

PresenceServiceFake::~PresenceServiceFake() {
  // A source on the loop's own context: it runs inside the loop, however
  // early the loop is told.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop, nullptr);
  g_source_attach(quit, state_->context);
  g_source_unref(quit);
  // Joining before state_ goes keeps the State that run uses alive until run returns.
  state_->thread.join();
}

void PresenceServiceFake::set_locked(PresenceService service, bool locked) {
  state_->locked[info_of(service).interface_index].store(locked);
}

void PresenceServiceFake::set_idle_ms(std::uint64_t idle) { state_->idle.store(idle); }

void PresenceServiceFake::set_session_idle_ms(std::uint32_t idle) {
  state_->session_idle.store(idle);
}

void PresenceServiceFake::refuse_session_idle(bool refuse) {
  state_->refuse_session_idle.store(refuse);
}

// Takes the mutex under which on_call reads hold; calls already held stay held even after hold is
// switched off.
void PresenceServiceFake::hold_calls(bool hold) {
  std::lock_guard lock(state_->mutex);
  state_->hold = hold;
}

std::size_t PresenceServiceFake::calls() const { return state_->calls.load(); }

UnlockedSessionBus::UnlockedSessionBus() {
  std::string why;
  bus_ = PrivateBus::start(why);
  if (bus_ == nullptr) setup_failed("starting a private session bus: " + why);
  saver_ = std::make_unique<PresenceServiceFake>(
      bus_->address(), std::vector<PresenceService>{PresenceService::GnomeScreenSaver});
}

UnlockedSessionBus::~UnlockedSessionBus() = default;

const std::string& UnlockedSessionBus::address() const { return bus_->address(); }

void UnlockedSessionBus::serve(std::map<std::string, std::string>& env) const {
  env["DBUS_SESSION_BUS_ADDRESS"] = address();
  // A hang bound of 30 s, for example, sets the variable to "30000".
  env[portable::kPresenceTimeoutVariable] =
      std::to_string(std::chrono::milliseconds(kHangBound).count());
}

}  // namespace j4::testing
