#pragma once
// The built console program under a test: started from a prepared drive on a
// private X server, and where its window shows a control: the console's own
// screen drawn headless at the window's size, which lays it out exactly as
// the program's window does.

#include <filesystem>
#include <optional>
#include <string>

#include "app/program_window_test_support.hpp"
#include "console/console_app.hpp"
#include "console/console_screen.hpp"
#include "console/console_startup.hpp"
#include "portable/portable_text.hpp"
#include "portable/removable_drive.hpp"
#include "testing/gl_driver_pin.hpp"
#include "testing/headless_ui.hpp"
#include "testing/portable_texts.hpp"
#include "testing/presence_service_fake.hpp"

namespace j4::app::testing {

// The control `label` of `kind` while the window shows `view`; nothing when
// that view has no such control.
inline std::optional<j4::testing::UiItem> console_item(const console::ConsoleView& view,
                                                       portable::PortableText label,
                                                       ui::ItemKind kind) {
  auto [handle, ends] = portable::make_worker_channels();
  auto app = console::ConsoleApp::running(std::move(handle), view.console_name);
  app->view() = view;
  const ui::WindowSettings window = console::console_window_settings();
  j4::testing::HeadlessUiOptions options;
  options.display_size = {static_cast<float>(window.width), static_cast<float>(window.height)};
  options.host_window = false;  // the console draws its own panel
  options.apply_theme = false;  // and applies the theme itself
  j4::testing::HeadlessUi ui([&] { console::console_layout(*app); }, options);
  ui.frames(2);
  const auto* item = ui.find(j4::testing::text(label), kind);
  if (item == nullptr) return std::nullopt;
  return *item;
}

// Its centre.
inline std::optional<ImVec2> console_control(const console::ConsoleView& view,
                                             portable::PortableText label, ui::ItemKind kind) {
  const auto item = console_item(view, label, kind);
  if (!item) return std::nullopt;
  return item->center();
}

// Clicks the control `label` of `kind` in the console's `window`, where the
// console lays it out while it shows `view`.
inline void click_console(const ProgramWindow& window, const console::ConsoleView& view,
                          portable::PortableText label, ui::ItemKind kind) {
  const auto at = console_control(view, label, kind);
  ASSERT_TRUE(at) << j4::testing::text(label);
  window.click(*at);
}

// What the console program needs of its computer in a test.
struct ConsoleMachine {
  std::filesystem::path drive_root;  // the fixture tree its drives are read under
  std::string pulse_server;          // PULSE_SERVER
  const j4::testing::UnlockedSessionBus* bus = nullptr;  // its lock is read there
  std::filesystem::path home;                            // HOME
  std::filesystem::path scratch;                         // "console.out" and "console.err" go there
};

// Starts `program` on `window`'s X server and waits until its window is shown
// and drawn; `window` then names it. Nothing when it did not start (the test
// has failed).
inline std::optional<j4::testing::ChildProcess> start_console_program(
    const std::filesystem::path& program, const ConsoleMachine& machine,
    const j4::testing::PrivateXvfb& xvfb, ProgramWindow& window) {
  j4::testing::Environment env = xvfb.on_display(j4::testing::inherited_environment());
  env["HOME"] = machine.home.string();
  std::filesystem::create_directories(machine.home);
  env["LANG"] = "en_US.UTF-8";
  env[portable::kDriveRootVariable] = machine.drive_root.string();
  env["PULSE_SERVER"] = machine.pulse_server;
  // The console's presence check reads the lock from this bus, the idle
  // time from the X server.
  machine.bus->serve(env);
  j4::testing::keep_gl_driver_loaded(env);
  auto console = j4::testing::ChildProcess::start(
      {program.string()}, env, machine.scratch / "console.out", machine.scratch / "console.err");
  if (!console) {
    ADD_FAILURE() << "the console did not start";
    return std::nullopt;
  }
  window.found(
      xvfb.wait_for_window({"--onlyvisible", "--name",
                            "^" + j4::testing::text(portable::PortableText::ConsoleTitle) + "$"},
                           [&] { return console->running(); }));
  if (window.id().empty()) {
    ADD_FAILURE() << "no console window: "
                  << j4::testing::file_text(machine.scratch / "console.err");
    return console;
  }
  EXPECT_GE(xvfb.wait_until_drawn(machine.scratch / "console.png"), 0.01);
  return console;
}

}  // namespace j4::app::testing
