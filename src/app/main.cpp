// The desktop program's entry.

#include <span>

#include "app/desktop_services.hpp"
#include "app/desktop_startup.hpp"
#include "core/util/session_bus.hpp"
#include "core/util/thread.hpp"

int main(int argc, char** argv) {
  j4::core::bound_malloc_arenas();
  // Before SDL, GLib or libsecret look for a bus, and before any thread exists.
  j4::core::keep_libraries_from_starting_a_session_bus();
  return j4::app::run_desktop_program(
      std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
      j4::app::desktop_services());
}
