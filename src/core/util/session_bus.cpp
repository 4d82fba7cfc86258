/*
 * Decides whether DBUS_SESSION_BUS_ADDRESS should be pointed at kNoSessionBusAddress. A non-empty
 * address leaves it alone, and so does a socket owned by this user at $XDG_RUNTIME_DIR/bus; in
 * every other case the process variable is overwritten.
 */
#include "core/util/session_bus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace j4::core {
namespace {

// What libdbus and GLib accept as the user's bus when the variable is unset.
bool is_user_bus_socket(const std::string& path) {
  struct stat st {};
  // The socket must belong to the real user id. A stat that fails, as for a missing folder or
  // file, counts as no bus.
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

std::optional<std::string> session_bus_address_override(const EnvLookup& env) {
  if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
    return std::nullopt;
  }
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    if (is_user_bus_socket(*runtime + "/bus")) return std::nullopt;
  }
  return std::string(kNoSessionBusAddress);
}

void keep_libraries_from_starting_a_session_bus() {
  // The overwrite flag matters here: the override is also returned when the variable is set but
  // empty.
  if (auto address = session_bus_address_override(process_env())) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }
}

}  // namespace j4::core
