#pragma once
// Keeps the libraries from starting a D-Bus session bus of their own.
//
// When DBUS_SESSION_BUS_ADDRESS is unset, libdbus (inside SDL) and GLib look
// for the user's bus at $XDG_RUNTIME_DIR/bus and, failing that, start one with
// `dbus-launch --autolaunch`, whose bus daemon outlives the program. Without a
// session bus the program runs without what needs one (the credential store,
// the colour-scheme setting, notification capture); it starts no bus.

#include <optional>
#include <string>

#include "core/util/env.hpp"

namespace j4::core {

// The address that turns the libraries' bus lookup off: no client knows its
// transport, so each one fails to connect without starting anything.
inline constexpr const char* kNoSessionBusAddress = "disabled:";

// kNoSessionBusAddress when DBUS_SESSION_BUS_ADDRESS is unset or empty and
// $XDG_RUNTIME_DIR/bus is not a socket of this user (the libraries would then
// start a bus); nothing when a bus can be found, or the variable names one.
std::optional<std::string> session_bus_address_override(const EnvLookup& env);

// Sets DBUS_SESSION_BUS_ADDRESS to session_bus_address_override of the process
// environment, if any. Call first in main, before any thread exists.
void keep_libraries_from_starting_a_session_bus();

}  // namespace j4::core
