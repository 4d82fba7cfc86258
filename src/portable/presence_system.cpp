/*
 * Works out whether the user is at this computer by asking the system and session D-Bus links and
 * an X11 idle clock, each of which one source owns for its whole life. presence_environment builds
 * the settings from environment lookups. The factory keeps its own copy of those settings and
 * creates a new source each time it is called.
 */
#include "portable/presence_system.hpp"

#include <charconv>
#include <cstdint>

#include "portable/presence_x11.hpp"

namespace j4::portable {
namespace {

struct SaverObject {
  const char* name;
  const char* path;
  const char* interface;
};

constexpr SaverObject kFreedesktopScreenSaver = {
    "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"};

constexpr SaverObject kScreenSavers[] = {
    kFreedesktopScreenSaver,
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

class SystemPresenceSource final : public PresenceSource {
 public:
  explicit SystemPresenceSource(const PresenceEnvironment& environment)
      : system_(environment.buses.system, environment.call_timeout),
        session_(environment.buses.session, environment.call_timeout),
        x11_(environment.display) {}

  // Any source that answers true ends the check at once. Otherwise a false answer from any screen
  // saver turns an unknown result into false. Example: logind silent, the freedesktop saver
  // silent, GNOME answering false gives false.
  std::optional<bool> locked() override {
    // "auto" is the caller's own session, or else the user's display session.
    std::optional<bool> locked =
        system_.bool_property("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                              "org.freedesktop.login1.Session", "LockedHint");
    if (locked == true) return true;
    for (const SaverObject& saver : kScreenSavers) {
      const auto active = session_.call_bool(saver.name, saver.path, saver.interface, "GetActive");
      if (active == true) return true;
      // Only a false answer reaches this line, because a true answer has already returned.
      if (active) locked = false;
    }
    return locked;
  }

  // The first source that answers wins, and the later ones are not asked at all.
  std::optional<std::uint64_t> idle_ms() override {
    if (auto idle =
            session_.call_u64("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                              "org.gnome.Mutter.IdleMonitor", "GetIdletime")) {
      return idle;
    }
    if (auto idle = x11_.idle_ms()) return idle;
    const SaverObject& saver = kFreedesktopScreenSaver;
    if (auto idle =
            session_.call_u32(saver.name, saver.path, saver.interface, "GetSessionIdleTime")) {
      // The 32-bit answer is widened to the 64-bit return type.
      return *idle;
    }
    return std::nullopt;
  }

 private:
  DbusLink system_;
  DbusLink session_;
  X11IdleClock x11_;
};

}  // namespace

PresenceEnvironment presence_environment(const core::EnvLookup& env) {
  PresenceEnvironment out;
  out.buses = bus_addresses_from_env(env);
  // A DISPLAY that is set but empty is treated as unset.
  if (auto display = env("DISPLAY"); display && !display->empty()) out.display = *display;
  if (auto timeout = env(kPresenceTimeoutVariable)) {
    std::uint32_t ms = 0;
    const char* end = timeout->data() + timeout->size();
    // from_chars rejects a sign, empty input and values past 32 bits. Checking stop == end rejects
    // trailing characters: for "5s", parsing stops at 's'.
    const auto [stop, ec] = std::from_chars(timeout->data(), end, ms);
    // Only ever longer: the variable cannot make the checks fail sooner.
    if (ec == std::errc() && stop == end && std::chrono::milliseconds(ms) > out.call_timeout) {
      out.call_timeout = std::chrono::milliseconds(ms);
    }
  }
  return out;
}

std::unique_ptr<PresenceSource> make_system_presence_source(
    const PresenceEnvironment& environment) {
  return std::make_unique<SystemPresenceSource>(environment);
}

PresenceSourceFactory system_presence_factory(PresenceEnvironment environment) {
  // The lambda owns its copy of the environment, so each call builds an independent source from
  // the same settings.
  return
      [environment = std::move(environment)]() { return make_system_presence_source(environment); };
}

}  // namespace j4::portable
