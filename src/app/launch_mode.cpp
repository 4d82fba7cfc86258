/*
 * Picks the launch mode from the first argument alone; none, null or anything unrecognised means
 * Desktop.
 */
#include "app/launch_mode.hpp"

#include <string_view>

namespace j4::app {

LaunchMode launch_mode(std::span<const char* const> argv) {
  if (argv.size() < 2 || argv[1] == nullptr) return LaunchMode::Desktop;
  const std::string_view first = argv[1];
  if (first == "--print-identity") return LaunchMode::PrintIdentity;
  if (first == "--uninstall-cleanup") return LaunchMode::UninstallCleanup;
  return LaunchMode::Desktop;
}

}  // namespace j4::app
