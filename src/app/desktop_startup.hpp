#pragma once
// The desktop program from its command line to its exit code.

#include <span>
#include <string>

#include "app/desktop_services.hpp"
#include "ui/window_host.hpp"

namespace j4::app {

// The main window: the product display name as title (and application name),
// the window class of the release identity, 980 x 700 points (at least
// 720 x 520), the desktop icon, and the toolkit's UI memory kept in the
// application data directory when that can be found.
ui::WindowSettings desktop_window_settings(const core::EnvLookup& env = core::process_env());

// Shows the could-not-start message box (title: the product display name;
// text: the could-not-start text in the process language); on a system
// without a display the text goes to the standard error stream.
void show_fatal_startup_error();

// Runs the desktop program and returns its exit code:
// - "--print-identity" first: prints the release identity and returns 0 (1 when
//   standard output cannot be written), before anything else;
// - "--uninstall-cleanup" first: runs the clean-up, which takes the
//   single-instance lock itself, and returns 0, or fails the start-up;
// - takes the single-instance lock; another instance holding it, or a lock
//   that cannot be taken, is a start-up failure, and so is, here and for the
//   clean-up, a data folder (or one above it that the program makes) that is
//   not this user's (check_data_folders);
// - otherwise installs the logger and the panic hook, logs "app_started" and
//   runs the window until it closes (0).
// A start-up failure shows show_fatal_startup_error and returns 1; once the
// logger is installed it also logs "startup_failed" (never the error's text).
// Threads that the window's close leaves running may still run when it
// returns: the program then ends with core::end_process, not through exit.
int run_desktop_program(std::span<const char* const> argv, DesktopServices services);

}  // namespace j4::app
