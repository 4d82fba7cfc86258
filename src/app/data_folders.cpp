#include "app/data_folders.hpp"

#include <filesystem>
#include <system_error>

#include "core/util/private_files.hpp"
#include "release/app_dirs.hpp"

namespace j4::app {

core::Status check_data_folders(const core::EnvLookup& env) {
  auto folders = release::app_data_folders(env);
  if (!folders) return std::unexpected(std::move(folders.error()));
  for (const auto& folder : *folders) {
    std::error_code error;
    // Below a missing folder nothing is there either; a folder that cannot
    // be looked at is left to the check to say so.
    if (!std::filesystem::exists(folder, error) && !error) return {};
    if (auto own = core::check_own_directory(folder); !own) {
      return std::unexpected(
          std::move(own.error()).with_context("checking the data folder " + folder.string()));
    }
  }
  return {};
}

}  // namespace j4::app
