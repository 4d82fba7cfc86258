#pragma once
// Opening a URL or a folder with the desktop's default handler: xdg-open,
// started directly (never through a shell) as a child that inherits nothing of
// this process but its environment. Standard input is /dev/null, the signal
// mask and dispositions are the defaults, and no descriptor above 2 survives
// into the child: a browser that xdg-open starts would otherwise keep, for
// example, the sign-in's loopback listener open for as long as it runs.
//
// xdg-open runs the handler in the foreground where it knows no desktop, so the
// child is waited for only briefly: an exit with a status other than 0 is a
// failure (xdg-open exits 3 when it finds no handler), a child still running
// then counts as opened and is reaped in the background.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace j4::core {

struct OpenExternalOptions {
  // Looked up on PATH.
  std::string program = "xdg-open";
  // How long a failing exit is waited for.
  std::chrono::milliseconds wait{1000};
};

// Opens `target` (a URL or a folder path). Fails with "external_open_failed"
// when the target is empty or starts with "-" (it would read as an option),
// when the program cannot be started, or when it exits within the wait with a
// status other than 0 or through a signal.
Status open_external(std::string_view target, const OpenExternalOptions& options = {});

// The shape callers take an opener in, so that tests can pass their own.
using ExternalOpener = std::function<Status(std::string_view target)>;

}  // namespace j4::core
