/*
 * Persists the single relay_bridge row (id 1). load reads it through RowReader, save upserts every
 * column, clear deletes it, and save_relay_synced_url updates one column of an existing row.
 * Optional texts map to NULL columns in both directions, so save_relay_synced_url succeeds only
 * after save_relay_bridge has written the row.
 */
#include "core/store/relay_bridge.hpp"

#include "core/store/row_reader.hpp"

namespace j4::core::store {

Result<RelayBridge> load_relay_bridge(LocalStore& store) {
  auto query = store.connection().prepare(
      "SELECT relay_url, bridge_id, bridge_name, machine_name, ollama_synced_url, "
      "ollama_pinned_url, lend, paired FROM relay_bridge WHERE id = 1");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // A missing row is not an error; the default-constructed record, with paired false, stands in
  // for it.
  if (!*row) return RelayBridge{};
  RowReader read(*query);
  RelayBridge bridge;
  bridge.relay_url = read.text(0);
  bridge.bridge_id = read.optional_text(1);
  bridge.bridge_name = read.optional_text(2);
  bridge.machine_name = read.text(3);
  bridge.ollama_synced_url = read.optional_text(4);
  bridge.ollama_pinned_url = read.text(5);
  bridge.lend = read.flag(6);
  bridge.paired = read.flag(7);
  return read.finish(std::move(bridge));
}

Status save_relay_bridge(LocalStore& store, const RelayBridge& bridge) {
  // ON CONFLICT(id) turns a second save into an update of all eight columns, so the table keeps
  // one row. The schema's CHECK (id = 1) rejects any other id.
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
  // Every bind runs while the initializer list is built, before first_failure looks at the
  // results; the error of the first failing bind in list order is returned.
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

Status clear_relay_bridge(LocalStore& store) {
  return store.connection().exec("DELETE FROM relay_bridge");
}

Status save_relay_synced_url(LocalStore& store, const std::optional<std::string>& url) {
  auto update =
      store.connection().prepare("UPDATE relay_bridge SET ollama_synced_url = ?1 WHERE id = 1");
  if (!update) return std::unexpected(std::move(update.error()));
  if (auto bound = update->bind_optional_text(1, url); !bound) return bound;
  if (auto ran = update->run(); !ran) return ran;
  // An UPDATE that matches no row still succeeds in SQLite, so a changes() count of zero is how a
  // missing row is detected.
  if (store.connection().changes() == 0) {
    return core::fail("relay Ollama URL synced before the bridge was paired");
  }
  return {};
}

}  // namespace j4::core::store
