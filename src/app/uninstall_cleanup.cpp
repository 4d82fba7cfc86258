#include "app/uninstall_cleanup.hpp"

#include <filesystem>
#include <system_error>

#include "app/data_folders.hpp"
#include "app/instance_lock.hpp"
#include "core/secret/secret_slot.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/local_store.hpp"
#include "core/store/mesh_peer.hpp"
#include "release/app_dirs.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;
using core::secret::SecretStoreCell;

core::Status delete_entries_named_by(const fs::path& database, SecretStoreCell& credentials) {
  // The store is closed when this function returns, before anything is removed.
  auto store = core::store::open_local_store(database);
  if (!store) return std::unexpected(std::move(store.error()));

  auto peer = core::store::load_mesh_peer(*store);
  if (!peer) return std::unexpected(std::move(peer.error()));
  if (!peer->peer_id.empty()) {
    auto slots = core::secret::mesh_secret_slots(peer->peer_id, credentials);
    if (auto removed = slots.token->remove(); !removed) return removed;
    if (auto removed = slots.key->remove(); !removed) return removed;
  }

  auto orvo = core::store::load_ingest_config(*store);
  if (!orvo) return std::unexpected(std::move(orvo.error()));
  if (!orvo->device_id.empty()) {
    core::secret::CredentialSlot token(orvo->device_id, credentials);
    if (auto removed = token.remove(); !removed) return removed;
  }

  return core::secret::CredentialSlot(std::string(core::secret::kRelayTokenUser), credentials)
      .remove();
}

// The type of what `path` names, a symbolic link itself and not its target;
// not_found when nothing is there. Fails when the file system cannot tell.
core::Result<fs::file_type> kind_of(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error && status.type() != fs::file_type::not_found) {
    return std::unexpected(
        core::Error::message(error.message()).with_context("checking " + path.string()));
  }
  return status.type();
}

}  // namespace

core::Status run_uninstall_cleanup(const core::EnvLookup& env, SecretStoreCell& credentials) {
  // Nothing is removed inside folders that another account controls.
  if (auto own = check_data_folders(env); !own) return own;
  auto data_dir = release::app_data_dir(env);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  auto database = release::database_path(env);
  if (!database) return std::unexpected(std::move(database.error()));

  auto dir_kind = kind_of(*data_dir);
  if (!dir_kind) return std::unexpected(std::move(dir_kind.error()));
  // Never created (or not a folder of ours): nothing to remove, nothing touched.
  if (*dir_kind == fs::file_type::not_found) return {};
  // Removing a link's target would remove whatever it points at (a home
  // folder, a shared disk), and removing the link alone would leave the
  // history behind: refused before anything is touched.
  if (*dir_kind == fs::file_type::symlink) {
    return core::fail("the data directory " + data_dir->string() +
                      " is a symbolic link; remove its target yourself");
  }
  if (*dir_kind != fs::file_type::directory) return {};

  // Held until everything is removed: a running program refuses the clean-up.
  auto lock = acquire_instance_lock(*data_dir);
  if (!lock) return std::unexpected(std::move(lock.error()));

  auto database_kind = kind_of(*database);
  if (!database_kind) return std::unexpected(std::move(database_kind.error()));
  // A link in place of the database is refused by open_local_store.
  if (*database_kind == fs::file_type::regular || *database_kind == fs::file_type::symlink) {
    if (auto deleted = delete_entries_named_by(*database, credentials); !deleted) return deleted;
  }

  std::error_code error;
  fs::remove_all(*data_dir, error);
  if (error) {
    return std::unexpected(core::Error::message(error.message())
                               .with_context("removing the data directory " + data_dir->string()));
  }
  return {};
}

}  // namespace j4::app
