#pragma once
// A private connection to one D-Bus bus for short questions with a bounded
// wait. It connects on the first question to the address it was given (never
// to a bus that GLib would find or start by itself), reconnects on a later
// question once the bus went away (after a failed connect, not before 2 s
// have passed), and asks each service with automatic
// start-up off, so that a question never launches anything. Every step
// (connecting, each call) gives up after the time-out.
//
// One link serves one thread; it is not to be shared.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/env.hpp"

namespace j4::portable {

// How long a presence question may take, each step.
inline constexpr std::chrono::milliseconds kPresenceCallTimeout{300};

// The addresses to reach the two buses, taken from the environment:
// the session bus from DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when
// it is a socket of this user; the system bus from DBUS_SYSTEM_BUS_ADDRESS,
// else the standard socket. "autolaunch:" entries are dropped (they would
// start a bus), as is the "disabled:" address; nothing when none is left.
struct BusAddresses {
  std::optional<std::string> session;
  std::optional<std::string> system;
};
BusAddresses bus_addresses_from_env(const core::EnvLookup& env);

// `address` without its "autolaunch:" and "disabled:" entries (entries are
// separated by ";"); nothing when none is left.
std::optional<std::string> usable_bus_address(std::string_view address);

class DbusLink {
 public:
  DbusLink(std::optional<std::string> address, std::chrono::milliseconds timeout);
  ~DbusLink();
  DbusLink(const DbusLink&) = delete;
  DbusLink& operator=(const DbusLink&) = delete;

  // A method without arguments that returns one boolean ("(b)").
  std::optional<bool> call_bool(const char* name, const char* path, const char* interface,
                                const char* method);
  // A method without arguments that returns one unsigned 32-bit number ("(u)").
  std::optional<std::uint32_t> call_u32(const char* name, const char* path, const char* interface,
                                        const char* method);
  // A method without arguments that returns one unsigned 64-bit number ("(t)").
  std::optional<std::uint64_t> call_u64(const char* name, const char* path, const char* interface,
                                        const char* method);
  // A method that takes an unsigned 64-bit and an unsigned 32-bit number
  // ("(tu)") and returns nothing; true when it answered without an error.
  bool call_with_u64_u32(const char* name, const char* path, const char* interface,
                         const char* method, std::uint64_t first, std::uint32_t second);
  // A boolean property, read through org.freedesktop.DBus.Properties.Get.
  std::optional<bool> bool_property(const char* name, const char* path, const char* interface,
                                    const char* property);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace j4::portable
