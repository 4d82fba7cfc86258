#pragma once
// What the desktop program was asked to do by its command line.

#include <cstdint>
#include <span>

namespace j4::app {

enum class LaunchMode : std::uint8_t {
  Desktop,           // open the window
  PrintIdentity,     // "--print-identity": print the release identity and exit
  UninstallCleanup,  // "--uninstall-cleanup": remove this user's data and credentials
};

// Looks only at the first argument after the program name, byte for byte;
// every other argument is ignored.
LaunchMode launch_mode(std::span<const char* const> argv);

}  // namespace j4::app
