#pragma once
// The relay bridge record: the single row of table relay_bridge.

#include <optional>
#include <string>

#include "core/store/local_store.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

struct RelayBridge {
  std::string relay_url;
  std::optional<std::string> bridge_id;
  std::optional<std::string> bridge_name;
  std::string machine_name;
  std::optional<std::string> ollama_synced_url;
  std::string ollama_pinned_url;
  bool lend = false;
  bool paired = false;

  friend bool operator==(const RelayBridge&, const RelayBridge&) = default;
};

// Writes the record as the row with id 1, replacing the one stored; an absent
// optional text is stored as NULL. Fails with SQLite's error.
Status save_relay_bridge(LocalStore& store, const RelayBridge& bridge);

}  // namespace j4::core::store
