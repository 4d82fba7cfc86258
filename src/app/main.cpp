// The desktop program's entry.

#include <span>

#include "app/desktop_credentials.hpp"
#include "app/desktop_services.hpp"
#include "app/desktop_startup.hpp"
#include "core/util/core_dumps.hpp"
#include "core/util/process_end.hpp"
#include "core/util/session_bus.hpp"
#include "core/util/thread.hpp"

int main(int argc, char** argv) {
  // First: from here on a crash writes no core holding the user's credentials.
  // Where the limit cannot be set the program runs all the same.
  (void)j4::core::disable_core_dumps();
  j4::core::bound_malloc_arenas();
  // Before SDL, GLib or libsecret look for a bus, and before any thread exists.
  j4::core::keep_libraries_from_starting_a_session_bus();
  // Before the services, whose workers open the process-wide credential store.
  j4::core::secret::name_default_secret_store(j4::app::desktop_credential_names());
  const int code = j4::app::run_desktop_program(
      std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
      j4::app::desktop_services());
  // The workers that the close waits for have stopped, the stores are closed
  // and the lock is released. The threads it leaves running (capture, update
  // check, mesh worker, sign-in, relay daemons after their wait) may be inside
  // libcurl, GnuTLS or SQLite: the exit handlers would tear those down beneath
  // them, so they end with the process instead.
  j4::core::end_process(code);
}
