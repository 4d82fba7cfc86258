#pragma once
// Follows the desktop's light or dark preference: the xdg-desktop-portal
// setting "org.freedesktop.appearance" "color-scheme", read over the session
// bus on a thread of its own so that the UI thread never waits for D-Bus.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ui/theme_mode.hpp"

typedef struct _GVariant GVariant;

namespace j4::ui {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light; any
// other value is Unknown.
SystemColorScheme color_scheme_from_setting(std::uint32_t value);

// The setting's number inside a portal reply value, which some portal versions
// wrap in one or more further variants (up to four are unwrapped); nothing when
// it holds no uint32 there.
std::optional<std::uint32_t> unpack_color_scheme(GVariant* value);

// What the bus delivers, read without trusting it. The scheme of a Read reply
// ("(v)"): its value as unpack_color_scheme and color_scheme_from_setting read
// it; Unknown for a reply of another type, or none.
SystemColorScheme scheme_of_read_reply(GVariant* reply);

// The scheme a SettingChanged signal's parameters ("(ssv)") give when they
// name this setting ("org.freedesktop.appearance", "color-scheme"), its value
// read as a Read reply's is; nothing for another setting or other parameters.
std::optional<SystemColorScheme> scheme_of_setting_changed(GVariant* parameters);

// While it lives, keeps the process's system colour scheme
// (set_system_color_scheme) equal to the desktop's setting: it reads the
// setting once and then follows the portal's SettingChanged signal. Without a
// session bus or portal the scheme stays as it was (Unknown: light).
class ColorSchemeWatcher {
 public:
  static constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";

  // `on_change` runs on the watcher's thread after each change of the scheme.
  // `portal_bus_name` is where the portal is asked (tests run their own).
  explicit ColorSchemeWatcher(std::function<void()> on_change = {},
                              std::string portal_bus_name = kPortalBusName);
  // Stops following and joins the thread. Cancelled bus calls end at once; a
  // bus that still does not let go within 2 s leaves the thread to finish on
  // its own (it owns what it uses and no longer calls `on_change`).
  ~ColorSchemeWatcher();
  ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
  ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace j4::ui
