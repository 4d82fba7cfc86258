#pragma once
// For a program with a window that a test runs in the AddressSanitizer
// build, so that the leak check at the program's end covers everything but
// the GL driver's own one-time allocation (which the session's suppressions
// name):
//
//   Environment env = ...;
//   keep_gl_driver_loaded(env);
//
// Mesa unloads its DRI driver when the display closes, before LeakSanitizer
// runs at exit: what the driver still held then looks leaked, under
// addresses that no module owns any more, which the report attributes to
// whatever module it finds near them. A library preloaded into the program
// skips that unloading, as the window smoke tests keep the driver loaded in
// their own process, so that those allocations stay reachable.
//
// In a build without AddressSanitizer `env` is left as it is.

#include "testing/child_process.hpp"

namespace j4::testing {

void keep_gl_driver_loaded(Environment& env);

}  // namespace j4::testing
