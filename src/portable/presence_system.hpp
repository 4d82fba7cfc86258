#pragma once
// The user's presence as this computer reports it:
//
//   locked: logind's LockedHint of this session (system bus), else
//           org.freedesktop.ScreenSaver.GetActive, else
//           org.gnome.ScreenSaver.GetActive (session bus); any of them
//           saying so counts, and only when none answers is the lock unknown
//   idle:   org.gnome.Mutter.IdleMonitor's GetIdletime (session bus) first,
//           since on a Wayland session the X server sees only the input sent
//           to X windows; else XScreenSaverQueryInfo on this source's own X
//           connection; else org.freedesktop.ScreenSaver's GetSessionIdleTime
//           (milliseconds, as KDE's screen locker counts them), asked last
//           because several services that own that name only to hold
//           inhibitions answer it with a constant 0, which would hide the X
//           server's real count and keep the user present for good
//
// A reading that none of these gives leaves the user absent (user_presence.hpp).
//
// Every D-Bus question is bounded by the environment's call time-out
// (kPresenceCallTimeout unless told otherwise) and never starts a
// bus or a service. A source keeps its connections for its life and serves
// the one thread that made it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/util/env.hpp"
#include "portable/dbus_link.hpp"
#include "portable/user_presence.hpp"

namespace j4::portable {

struct PresenceEnvironment {
  BusAddresses buses;
  // The X display to ask; nothing: none.
  std::optional<std::string> display;
  // The bound on each step of a D-Bus question (connecting, each call).
  std::chrono::milliseconds call_timeout = kPresenceCallTimeout;
};

// Names a longer bound on each D-Bus step than kPresenceCallTimeout, in
// milliseconds (the test programs set it: a presence check that cannot be
// read in time counts as absent, and a busy test machine is slow to answer).
inline constexpr const char* kPresenceTimeoutVariable = "J4_PRESENCE_CALL_TIMEOUT_MS";

// The buses as bus_addresses_from_env reads them, DISPLAY when set, and the
// call time-out of kPresenceTimeoutVariable when it holds a whole number of
// milliseconds above the default (else the default).
PresenceEnvironment presence_environment(const core::EnvLookup& env);

std::unique_ptr<PresenceSource> make_system_presence_source(const PresenceEnvironment& environment);

// Makes a system source on the thread that calls it.
PresenceSourceFactory system_presence_factory(PresenceEnvironment environment);

}  // namespace j4::portable
