#pragma once
// Fakes of the desktop services that tell whether the user is present, served
// on a bus of the test's choice (a PrivateBus) from a thread of their own:
// logind's session with its LockedHint (on the bus standing in for the system
// bus), the two screen savers' GetActive and GNOME's idle monitor. Each
// answers with the values set here, or holds every call unanswered, so that a
// caller's time-out can be seen to bound it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace j4::testing {

enum class PresenceService {
  Logind,                  // org.freedesktop.login1, /org/freedesktop/login1/session/auto
  FreedesktopScreenSaver,  // org.freedesktop.ScreenSaver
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
  // While true, method calls (not logind's property) are held without an
  // answer until the fake goes.
  void hold_calls(bool hold);
  // Calls received so far, of every service.
  std::size_t calls() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace j4::testing
