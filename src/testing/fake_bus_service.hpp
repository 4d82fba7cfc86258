#pragma once
// The base of the fake D-Bus services: one object on a bus of the test's,
// exported on a connection of its own that owns a well-known name, served by
// a thread with its own main loop. stop() closes the connection, so that the
// name is released as when a real service exits; start() comes back with a
// new connection (and a new unique name).

#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace j4::testing {

class FakeBusService {
 public:
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;
  virtual ~FakeBusService();

  // Connects, exports the object and takes the name (waiting for the bus's
  // answer); false when any of that fails.
  bool start();
  // Closes the connection; the name goes with it. Waits for the thread.
  void stop();
  bool running() const { return thread_.joinable(); }
  // The connection's unique name while running.
  std::string unique_name() const;

 protected:
  FakeBusService(std::string bus_address, std::string bus_name, std::string object_path,
                 std::string introspection_xml);

  // Answers a call on the service's thread: the reply's body (a tuple, floating
  // references welcome), or nullptr with `error` set for a D-Bus error reply.
  virtual GVariant* answer(const std::string& interface, const std::string& method,
                           GVariant* parameters, std::string& error) = 0;
  // Called on the service's thread each time start() has connected.
  virtual void on_started() {}

  // Emits a signal of the object from any thread; false when not running.
  bool emit(const std::string& interface, const std::string& member, GVariant* body);
  // Runs `task` on the service's thread after `delay_ms`.
  void run_later(unsigned delay_ms, std::function<void()> task);

  // Guards what subclasses record.
  mutable std::mutex mutex_;

 private:
  struct Run;
  static void serve(Run* run);

  std::string bus_address_;
  std::string bus_name_;
  std::string object_path_;
  std::string introspection_xml_;
  Run* run_ = nullptr;  // owned; valid while running
  std::thread thread_;
};

}  // namespace j4::testing
