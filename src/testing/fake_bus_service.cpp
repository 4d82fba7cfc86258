/*
 * Serves a fake D-Bus object on a thread of its own. start() creates a Run with a fresh
 * GMainContext and loop, launches serve() on it, and blocks until serve reports whether
 * connecting, registering and taking the name all succeeded. serve hands incoming calls to the
 * subclass's answer(), runs the loop until stop() queues a quit on that context, then closes the
 * connection and drains the context. Other threads read run_ and run->connection under mutex_,
 * which is how emit, run_later and unique_name know whether the service is up.
 */
#include "testing/fake_bus_service.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <optional>

#include "testing/private_bus.hpp"

namespace j4::testing {

// Everything one start() creates; held through run_ and freed by stop() only after the thread has
// ended.
struct FakeBusService::Run {
  FakeBusService* owner = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  std::string unique_name;
  std::mutex mutex;
  std::condition_variable ready_changed;
  // Empty until serve reports; after that, whether the service came up.
  std::optional<bool> ready;
};

namespace {

// Wraps a std::function so that it can travel as a gpointer to a GSource callback; free_task
// deletes it when the source is destroyed.
struct Task {
  std::function<void()> run;
};

gboolean run_task(gpointer data) {
  static_cast<Task*>(data)->run();
  // One-shot: the source is removed after it runs once.
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

FakeBusService::FakeBusService(std::string bus_address, std::string bus_name,
                               std::string object_path, std::string introspection_xml)
    : bus_address_(std::move(bus_address)),
      bus_name_(std::move(bus_name)),
      object_path_(std::move(object_path)),
      introspection_xml_(std::move(introspection_xml)) {}

FakeBusService::~FakeBusService() {
  // Subclasses stop in their own destructors, while their answers still exist.
  stop();
}

void FakeBusService::serve(Run* run) {
  FakeBusService& self = *run->owner;
  // With the context as this thread's default, the connection's sources attach to it instead of
  // the global context.
  g_main_context_push_thread_default(run->context);
  auto report = [&](bool ok) {
    std::lock_guard lock(run->mutex);
    run->ready = ok;
    run->ready_changed.notify_all();
  };

  // The connection is stored even when it is null; emit() checks for null before using it.
  GDBusConnection* connection = connect_to_bus(self.bus_address_);
  {
    std::lock_guard lock(self.mutex_);
    run->connection = connection;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(self.introspection_xml_.c_str(), nullptr);
  bool owned = false;
  // Each later step needs all of these: a live connection and a parsed node with at least one
  // interface.
  if (connection != nullptr && node != nullptr && node->interfaces != nullptr) {
    // Closing or losing the connection then does not end the whole test process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    {
      std::lock_guard lock(self.mutex_);
      run->unique_name = g_dbus_connection_get_unique_name(connection);
    }
    // The vtable is static so it outlives every registration. `data` is the FakeBusService, and a
    // nullptr from answer() becomes an org.j4.Fake.Error reply with `error` as its message.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
           gpointer data) {
          std::string error;
          GVariant* reply =
              static_cast<FakeBusService*>(data)->answer(interface, method, parameters, error);
          if (reply == nullptr) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.j4.Fake.Error",
                                                       error.c_str());
          } else {
            g_dbus_method_invocation_return_value(invocation, reply);
          }
        },
        nullptr,
        nullptr,
        {nullptr}};
    bool all = true;
    // Every interface in the XML is registered on the same object path; one failed registration
    // keeps the name from being requested.
    for (GDBusInterfaceInfo** info = node->interfaces; *info != nullptr; ++info) {
      if (g_dbus_connection_register_object(connection, self.object_path_.c_str(), *info, &vtable,
                                            &self, nullptr, nullptr) == 0) {
        all = false;
      }
    }
    if (all) {
      // 4: do not queue; the reply 1 says this connection is the primary owner.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", self.bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      if (reply != nullptr) {
        unsigned answer = 0;
        g_variant_get(reply, "(u)", &answer);
        // Any other answer counts as failure, so start() returns false.
        owned = answer == 1;
        g_variant_unref(reply);
      }
    }
  }
  if (node != nullptr) g_dbus_node_info_unref(node);
  // on_started runs before report, so the subclass's state is reset before start() returns.
  if (owned) self.on_started();
  report(owned);
  // When the name was not taken, the thread goes straight on to cleanup.
  if (owned) g_main_loop_run(run->loop);

  {
    std::lock_guard lock(self.mutex_);
    run->connection = nullptr;  // emit() no longer uses it
  }
  if (connection != nullptr) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  // Let the sources the closing queued run, then leave the context.
  while (g_main_context_iteration(run->context, FALSE)) {
  }
  g_main_context_pop_thread_default(run->context);
}

bool FakeBusService::start() {
  // Calling start again while running does nothing and reports success.
  if (running()) return true;
  auto* run = new Run();
  run->owner = this;
  run->context = g_main_context_new();
  run->loop = g_main_loop_new(run->context, FALSE);
  {
    std::lock_guard lock(mutex_);
    run_ = run;
  }
  thread_ = std::thread(&FakeBusService::serve, run);
  std::unique_lock lock(run->mutex);
  // serve calls report exactly once on every path, so this wait always ends.
  run->ready_changed.wait(lock, [&] { return run->ready.has_value(); });
  const bool ok = *run->ready;
  lock.unlock();
  // A failed start still joins the thread and frees the Run through stop().
  if (!ok) stop();
  return ok;
}

void FakeBusService::stop() {
  Run* run = nullptr;
  {
    std::lock_guard lock(mutex_);
    run = run_;
  }
  if (run == nullptr) return;
  // The quit is queued onto the service's own context, so g_main_loop_quit runs on the loop's
  // thread.
  g_main_context_invoke(
      run->context,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      run->loop);
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    run_ = nullptr;
  }
  g_main_loop_unref(run->loop);
  g_main_context_unref(run->context);
  delete run;
}

std::string FakeBusService::unique_name() const {
  std::lock_guard lock(mutex_);
  return run_ != nullptr ? run_->unique_name : std::string();
}

bool FakeBusService::emit(const std::string& interface, const std::string& member, GVariant* body) {
  std::lock_guard lock(mutex_);
  if (run_ == nullptr || run_->connection == nullptr) {
    // The body is sunk and released so that a floating GVariant handed in is not leaked.
    if (body != nullptr) g_variant_unref(g_variant_ref_sink(body));
    return false;
  }
  // Holding mutex_ here pairs with serve clearing run_->connection under mutex_ before closing it,
  // so the connection cannot be closed in the middle of an emit.
  return g_dbus_connection_emit_signal(run_->connection, nullptr, object_path_.c_str(),
                                       interface.c_str(), member.c_str(), body, nullptr) != FALSE;
}

void FakeBusService::run_later(unsigned delay_ms, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // When not running, the task is dropped without ever running.
  if (run_ == nullptr) return;
  GSource* source = g_timeout_source_new(delay_ms);
  g_source_set_callback(source, run_task, new Task{std::move(task)}, free_task);
  g_source_attach(source, run_->context);
  // The attached context keeps the source alive after this reference is dropped, and the task runs
  // on the service's thread.
  g_source_unref(source);
}

}  // namespace j4::testing
