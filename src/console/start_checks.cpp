/*
 * Runs the console's start checks in order, returning the first failure's error unchanged. The
 * start drive is found, then the configuration is read within its size limit and parsed, and its
 * private key is parsed only to prove that it is valid.
 */
#include "console/start_checks.hpp"

#include "console/config_file.hpp"
#include "console/console_key.hpp"
#include "console/start_drive.hpp"

namespace j4::console {

core::Result<ConsoleStart> check_console_start(const std::filesystem::path& config_path,
                                               const portable::DriveSource& drives) {
  auto drive = find_start_drive(config_path, drives);
  if (!drive) return std::unexpected(std::move(drive.error()));
  // One byte more than the limit, so that the reader refuses a larger file.
  auto bytes = read_bounded_file(config_path, portable::kConsoleConfigMaxBytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto config = portable::read_console_config(*bytes);
  if (!config) return std::unexpected(std::move(config.error()));
  // The parsed key is discarded; only the configuration and the drive are kept.
  if (auto key = parse_console_key(config->private_key); !key) {
    return std::unexpected(std::move(key.error()));
  }
  return ConsoleStart{std::move(*config), std::move(*drive)};
}

}  // namespace j4::console
