#pragma once
// The diagnostics export "j4-diagnostics.txt" in the application data
// directory, for the user to send to support. Its bytes, with nothing between
// the parts:
//
//   V4 idavada diagnostics\n
//   version=<version core> channel=<channel> os=<host OS>\n
//   <at most 262,144 bytes of desktop.3.log> ... <of desktop.log>
//
// the log files oldest first, each copied byte for byte; one that cannot be
// opened, is no regular file, is a symbolic link, has another (hard) link or
// belongs to another user is left out. The export is written 0600 to a new file in the same folder,
// in folders created 0700, which then replaces whatever had the export's name without opening it.

#include <string>
#include <string_view>

#include "core/util/env.hpp"
#include "core/util/error.hpp"
#include "core/util/open_external.hpp"

namespace j4::app {

inline constexpr std::string_view kDiagnosticsFileName = "j4-diagnostics.txt";

// The two header lines, each ending in a line feed.
std::string diagnostics_header();

// Writes the export (a new file that replaces any earlier one) and opens the
// application data directory with `open`. Fails, as a whole, when a directory
// cannot be determined or created, the export cannot be written or take its
// name (a folder has it), a log file that opened cannot be read, or the folder
// does not open; no partly written file stays.
core::Status export_diagnostics(const core::EnvLookup& env, const core::ExternalOpener& open);

// Creates the logs directory (and any missing parent, 0700) and opens it with
// `open`; fails when any of that fails.
core::Status open_logs_folder(const core::EnvLookup& env, const core::ExternalOpener& open);

}  // namespace j4::app
