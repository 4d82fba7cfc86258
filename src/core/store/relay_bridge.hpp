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

// The stored record (the row with id 1); an empty record (texts empty, optional
// texts absent, lend and paired false) when there is no row. Fails with
// SQLite's error or a column of the wrong storage class.
Result<RelayBridge> load_relay_bridge(LocalStore& store);

// Writes the record as the row with id 1, replacing the one stored; an absent
// optional text is stored as NULL. Fails with SQLite's error.
Status save_relay_bridge(LocalStore& store, const RelayBridge& bridge);

// Deletes every row of relay_bridge. Fails with SQLite's error.
Status clear_relay_bridge(LocalStore& store);

// Sets ollama_synced_url of the row with id 1 (NULL when absent). Fails with
// SQLite's error, or with "relay Ollama URL synced before the bridge was
// paired" when there is no such row.
Status save_relay_synced_url(LocalStore& store, const std::optional<std::string>& url);

}  // namespace j4::core::store
