#pragma once
// The checks of the console's start, in this order, the first that fails
// deciding what the window shows; none of them reaches the network:
//
//   1. the configuration file lies on a removable drive   "usb_required"
//   2. it can be read, at most 16384 bytes of it           the read's error;
//                                                          "console_config_invalid"
//   3. it is the strict configuration object               "invalid_json" under
//                                                          the problem's description
//   4. its "version" is 1                                  "console_version_unsupported"
//   5. its "privateKey" is the console's key pair          parse_console_key's errors

#include <filesystem>

#include "core/util/error.hpp"
#include "portable/console_config.hpp"
#include "portable/removable_drive.hpp"

namespace j4::console {

struct ConsoleStart {
  portable::ConsoleConfig config;
  portable::RemovableDrive drive;  // the drive the console started from
};

// Runs the checks above on the file at `config_path`, with the removable
// drives that `drives` lists.
core::Result<ConsoleStart> check_console_start(const std::filesystem::path& config_path,
                                               const portable::DriveSource& drives);

}  // namespace j4::console
