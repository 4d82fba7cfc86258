/*
 * Resolves the per-user data and cache folders from an environment lookup and derives the
 * application data, log and database paths beneath them. Each folder comes from its XDG variable,
 * or else from HOME plus a fixed relative part. app_data_folders appends the organization and
 * application names from the release identity and then "data". The other functions build on the
 * last of those three paths. Every failure becomes the same single error text.
 */
#include "release/app_dirs.hpp"

#include "release/release_identity.hpp"

namespace j4::release {
namespace {

constexpr const char* kUnavailable = "application data directory unavailable";

std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, const char* name) {
  auto value = env(name);
  // Only a non-empty value starting with "/" counts, so a relative value behaves as unset and the
  // caller falls back to HOME.
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> xdg_folder(const EnvLookup& env, const char* var,
                                                const char* home_relative) {
  if (auto dir = absolute_var(env, var)) return dir;
  // HOME must also be absolute; HOME "/home/u" with no XDG value gives "/home/u/.local/share".
  if (auto home = absolute_var(env, "HOME")) return *home / home_relative;
  return std::nullopt;
}

}  // namespace

std::optional<KnownFolders> known_folders(const EnvLookup& env) {
  auto roaming = xdg_folder(env, "XDG_DATA_HOME", ".local/share");
  auto local = xdg_folder(env, "XDG_CACHE_HOME", ".cache");
  // Both folders must resolve, so a missing cache folder fails every path built here even though
  // the paths use only the roaming folder.
  if (!roaming || !local) return std::nullopt;
  return KnownFolders{*roaming, *local};
}

core::Result<std::vector<std::filesystem::path>> app_data_folders(const EnvLookup& env) {
  auto folders = known_folders(env);
  if (!folders) return core::fail(kUnavailable);
  const auto& dirs = release_identity().desktop.project_dirs;
  const auto organization = folders->roaming / std::string(dirs.organization);
  const auto application = organization / std::string(dirs.application);
  return std::vector<std::filesystem::path>{organization, application, application / "data"};
}

core::Result<std::filesystem::path> app_data_dir(const EnvLookup& env) {
  auto folders = app_data_folders(env);
  if (!folders) return std::unexpected(folders.error());
  return folders->back();
}

core::Result<std::filesystem::path> logs_dir(const EnvLookup& env) {
  auto dir = app_data_dir(env);
  if (!dir) return std::unexpected(dir.error());
  return *dir / "logs";
}

core::Result<std::filesystem::path> database_path(const EnvLookup& env) {
  auto dir = app_data_dir(env);
  if (!dir) return std::unexpected(dir.error());
  return *dir / "notifications.sqlite3";
}

}  // namespace j4::release
