/*
 * Starts a dbus-daemon for one test in a temporary folder and connects to it through GDBus. start
 * builds the address and the configuration, launches the daemon and polls until a connection
 * succeeds. That connection is kept for owner_of, which wait_for_owner polls.
 */
#include "testing/private_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace j4::testing {
namespace {

// The session configuration with BecomeMonitor refused.
constexpr const char* kDenyMonitoringConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="mandatory">
    <deny send_destination="org.freedesktop.DBus"
          send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
</busconfig>
)";

}  // namespace

// MESSAGE_BUS_CONNECTION sends Hello and waits for the unique name before returning; with no error
// out-parameter, any failure shows only as null.
GDBusConnection* connect_to_bus(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

std::unique_ptr<PrivateBus> PrivateBus::start(std::string& why, PrivateBusOptions options) {
  std::unique_ptr<PrivateBus> bus(new PrivateBus());
  const auto socket = bus->dir_.file("bus");
  bus->address_ = "unix:path=" + socket.string();
  std::string config = "--session";
  // With deny_monitoring, the daemon reads the generated bus.conf in the folder in place of
  // --session.
  if (options.deny_monitoring) {
    config = "--config-file=" + bus->dir_.write_file("bus.conf", kDenyMonitoringConfig).string();
  }
  bus->daemon_ = ChildProcess::start(
      {"dbus-daemon", config, "--nofork", "--nopidfile", "--address=" + bus->address_},
      base_process_environment(), bus->dir_.file("daemon.log"));
  if (!bus->daemon_) {
    why = "dbus-daemon did not start";
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms. A daemon that exits ends the wait at once, and a socket file that exists
  // before the daemon accepts just leads to another try.
  while (std::chrono::steady_clock::now() < deadline && bus->daemon_->running()) {
    if (std::filesystem::exists(socket)) {
      bus->connection_ = connect_to_bus(bus->address_);
      if (bus->connection_ != nullptr) {
        // Keeps GDBus from ending the test process if the daemon goes first.
        g_dbus_connection_set_exit_on_close(bus->connection_, FALSE);
        return bus;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why = "the private bus did not take connections";
  return nullptr;
}

PrivateBus::~PrivateBus() {
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

std::optional<std::string> PrivateBus::owner_of(std::string_view name) const {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", std::string(name).c_str()), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // GetNameOwner fails when no one owns the name; that, like a call taking over 5 s, yields
  // nothing.
  if (reply == nullptr) return std::nullopt;
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string text = owner;
  g_variant_unref(reply);
  return text;
}

std::optional<std::string> PrivateBus::wait_for_owner(std::string_view name,
                                                      std::chrono::milliseconds limit,
                                                      std::string_view not_this_one) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Even with a zero limit, the owner is asked once before the deadline is checked.
    if (auto owner = owner_of(name); owner && *owner != not_this_one) return owner;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace j4::testing
