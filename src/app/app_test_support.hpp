#pragma once
// Helpers shared by the desktop program's tests.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/log/log_test_files.hpp"
#include "core/store/local_store.hpp"
#include "core/util/env.hpp"

namespace j4::app::testing {

// An environment of its own: only the variables set here exist.
class FakeEnv {
 public:
  FakeEnv& set(std::string name, std::string value) {
    vars_[std::move(name)] = std::move(value);
    return *this;
  }
  core::EnvLookup lookup() const {
    return [vars = vars_](const char* name) -> std::optional<std::string> {
      auto found = vars.find(name);
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
  }

 private:
  std::map<std::string, std::string> vars_;
};

// A user's XDG folders under one temporary directory.
struct UserDirs {
  TempDir root;
  std::filesystem::path home() const { return root.path() / "home"; }
  std::filesystem::path data_home() const { return root.path() / "data"; }
  std::filesystem::path cache_home() const { return root.path() / "cache"; }
  std::filesystem::path runtime_dir() const { return root.path() / "runtime"; }

  FakeEnv env() const {
    FakeEnv env;
    env.set("HOME", home().string())
        .set("XDG_DATA_HOME", data_home().string())
        .set("XDG_CACHE_HOME", cache_home().string())
        .set("XDG_RUNTIME_DIR", runtime_dir().string());
    return env;
  }
};

// Creates (or opens) the database at `path` and stores an active, paired mesh
// peer `peer_id` under the "open" profile, enrolled with the mesh service at
// `base_url`. Returns an error text, empty on success.
inline std::string seed_mesh_peer(const std::filesystem::path& path, const std::string& peer_id,
                                  const std::string& base_url = "https://mesh.test") {
  auto store = core::store::open_local_store(path);
  if (!store) return store.error().display();
  auto insert_peer = store->connection().prepare(
      "INSERT INTO mesh_peer VALUES (1, ?2, ?1, 'Desk', 'desktop', 'linux', "
      "'Home', 'open', 1, 1, 0, 0, 0)");
  if (!insert_peer) return insert_peer.error().display();
  if (auto bound = insert_peer->bind_text(1, peer_id); !bound) return bound.error().display();
  if (auto bound = insert_peer->bind_text(2, base_url); !bound) return bound.error().display();
  if (auto ran = insert_peer->run(); !ran) return ran.error().display();
  return {};
}

// seed_mesh_peer with `peer_id`, and an ORVO pairing with `device_id` (either
// may be empty). Returns an error text, empty on success.
inline std::string seed_pairings(const std::filesystem::path& path, const std::string& peer_id,
                                 const std::string& device_id) {
  if (auto seeded = seed_mesh_peer(path, peer_id); !seeded.empty()) return seeded;
  auto store = core::store::open_local_store(path);
  if (!store) return store.error().display();
  auto insert_orvo = store->connection().prepare(
      "INSERT INTO ingest_config VALUES (1, 'https://orvo.test', ?1, 'Home', 1, 1)");
  if (!insert_orvo) return insert_orvo.error().display();
  if (auto bound = insert_orvo->bind_text(1, device_id); !bound) return bound.error().display();
  if (auto ran = insert_orvo->run(); !ran) return ran.error().display();
  return {};
}

}  // namespace j4::app::testing
