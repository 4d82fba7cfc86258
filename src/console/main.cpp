// The console program's entry.

#include <cstdio>

#include "console/console_startup.hpp"
#include "console/memory_copy.hpp"
#include "core/util/core_dumps.hpp"
#include "core/util/session_bus.hpp"
#include "core/util/thread.hpp"

int main(int /*argc*/, char** argv) {
  // First, and inherited by the memory copy: a crash writes no core holding
  // the console's key. Where the limit cannot be set the console runs all the
  // same.
  (void)j4::core::disable_core_dumps();
  // First, before anything of the program's is read from the drive it runs
  // from: from here on it runs from memory (returns only when it cannot).
  if (const j4::core::Status copied = j4::console::rerun_from_memory_copy(argv); !copied) {
    // The console still works from the drive, but pulling the drive may now
    // end it abruptly.
    std::fprintf(stderr, "Running from the drive, not from memory: %s\n",
                 copied.error().display().c_str());
  }
  j4::core::bound_malloc_arenas();
  // Before SDL or GLib look for a bus, and before any thread exists.
  j4::core::keep_libraries_from_starting_a_session_bus();
  const j4::core::Status ran = j4::console::console_main();
  if (!ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().display().c_str());
    return 1;
  }
  return 0;
}
