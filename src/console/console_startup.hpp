#pragma once
// The console program from its start to its exit code.
//
// console_main finds "j4-console.json" beside the executable it was started
// as and opens the 640 x 500 window (at least 480 x 400); create_console_app
// then runs the start-up checks (start_checks.hpp) before the first frame
// and starts the worker, or keeps the window showing the failed check's
// message. The program takes no arguments, has no single-instance guard,
// writes no log and no file, and keeps nothing between runs.

#include <filesystem>
#include <functional>
#include <memory>

#include "console/console_app.hpp"
#include "console/console_worker.hpp"
#include "core/util/error.hpp"
#include "portable/removable_drive.hpp"
#include "portable/user_presence.hpp"
#include "ui/window_host.hpp"

namespace j4::console {

// What the console uses besides its file; each one left empty is the
// system's (the drives and the presence of the process environment).
struct ConsoleServices {
  std::shared_ptr<const portable::DriveSource> drives;
  portable::PresenceSourceFactory presence;
  // The worker's other parts (timing, wait, audio...); its configuration,
  // start drive, drives and presence are filled in by create_console_app.
  ConsoleWorkerConfig worker;
};

// The system's drives and presence, as the process environment points at
// them (J4_DRIVE_ROOT for a fixture tree).
ConsoleServices system_console_services();

// "j4-console.json" in the folder of `executable`.
std::filesystem::path console_config_path(const std::filesystem::path& executable);

// The window: the console title in the process language as title, window
// class and application name, 640 x 500 (at least 480 x 400), the console's
// icon, and no UI memory kept.
ui::WindowSettings console_window_settings();

// Follows the system's light or dark theme, runs the start-up checks and,
// when they pass, starts the worker: the running form named after the
// configuration's "label". Never fails: a failed check (or a worker that
// cannot start) gives the start-error form with its translated message.
std::unique_ptr<ConsoleApp> create_console_app(const std::filesystem::path& config_path,
                                               ConsoleServices services);

// The window toolkit's failure as an error of the same text.
core::Error format_ui_run_error(const core::Error& error);

// Runs the window until it closes. Errors: the executable's path cannot be
// told (no window opens); the window cannot run (format_ui_run_error).
core::Status console_main();

}  // namespace j4::console
