#pragma once
// Fakes of the desktop services that tell whether the user is present, served
// on a bus of the test's choice (a PrivateBus) from a thread of their own:
// logind's session with its LockedHint (on the bus standing in for the system
// bus), the two screen savers' GetActive, the freedesktop screen saver's
// GetSessionIdleTime and GNOME's idle monitor. Each answers with the values
// set here, or holds every call unanswered, so that a caller's time-out can be
// seen to bound it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace j4::testing {

class PrivateBus;

enum class PresenceService {
  Logind,                  // org.freedesktop.login1, /org/freedesktop/login1/session/auto
  FreedesktopScreenSaver,  // org.freedesktop.ScreenSaver (GetActive, GetSessionIdleTime)
  GnomeScreenSaver,        // org.gnome.ScreenSaver
  MutterIdleMonitor,       // org.gnome.Mutter.IdleMonitor
};

class PresenceServiceFake {
 public:
  // Owns the names of `services` on the bus at `address`; aborts the test
  // program when it cannot.
  PresenceServiceFake(const std::string& address, std::vector<PresenceService> services);
  ~PresenceServiceFake();
  PresenceServiceFake(const PresenceServiceFake&) = delete;
  PresenceServiceFake& operator=(const PresenceServiceFake&) = delete;

  // LockedHint for logind, GetActive for the screen savers (default false).
  void set_locked(PresenceService service, bool locked);
  // GetIdletime's answer (default 0).
  void set_idle_ms(std::uint64_t idle);
  // GetSessionIdleTime's answer (default 0, as services answer it that only
  // hold inhibitions).
  void set_session_idle_ms(std::uint32_t idle);
  // While true, GetSessionIdleTime fails with NotSupported, as KDE's screen
  // locker answers on Wayland.
  void refuse_session_idle(bool refuse);
  // While true, method calls (not logind's property) are held without an
  // answer until the fake goes.
  void hold_calls(bool hold);
  // Calls received so far, of every service.
  std::size_t calls() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A session bus for a program that a test runs, on which GNOME's screen saver
// says "unlocked", so that the program's presence check can read the lock (its
// idle time then comes from the test's X server, since no idle service is
// there):
//
//   UnlockedSessionBus bus;
//   bus.serve(env);
class UnlockedSessionBus {
 public:
  // Aborts the test program when the bus or the fake cannot be started.
  UnlockedSessionBus();
  ~UnlockedSessionBus();
  UnlockedSessionBus(const UnlockedSessionBus&) = delete;
  UnlockedSessionBus& operator=(const UnlockedSessionBus&) = delete;

  const std::string& address() const;
  PresenceServiceFake& saver() { return *saver_; }

  // Points `env`'s session bus here, and gives the program's presence
  // questions the hang bound to answer in: one that times out on a busy
  // machine would count as absent and lock the program out.
  void serve(std::map<std::string, std::string>& env) const;

 private:
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<PresenceServiceFake> saver_;  // after the bus: goes first
};

}  // namespace j4::testing
