#include "core/store/relay_bridge.hpp"

namespace j4::core::store {

Status save_relay_bridge(LocalStore& store, const RelayBridge& bridge) {
  auto upsert = store.connection().prepare(
      "INSERT INTO relay_bridge (id, relay_url, bridge_id, bridge_name, machine_name, "
      "ollama_synced_url, ollama_pinned_url, lend, paired) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT(id) DO UPDATE SET relay_url = excluded.relay_url, "
      "bridge_id = excluded.bridge_id, bridge_name = excluded.bridge_name, "
      "machine_name = excluded.machine_name, ollama_synced_url = excluded.ollama_synced_url, "
      "ollama_pinned_url = excluded.ollama_pinned_url, lend = excluded.lend, "
      "paired = excluded.paired");
  if (!upsert) return std::unexpected(std::move(upsert.error()));
  auto bound = first_failure({
      upsert->bind_text(1, bridge.relay_url),
      upsert->bind_optional_text(2, bridge.bridge_id),
      upsert->bind_optional_text(3, bridge.bridge_name),
      upsert->bind_text(4, bridge.machine_name),
      upsert->bind_optional_text(5, bridge.ollama_synced_url),
      upsert->bind_text(6, bridge.ollama_pinned_url),
      upsert->bind_flag(7, bridge.lend),
      upsert->bind_flag(8, bridge.paired),
  });
  if (!bound) return bound;
  return upsert->run();
}

}  // namespace j4::core::store
