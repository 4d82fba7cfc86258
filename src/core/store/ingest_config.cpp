/*
 * Loads and saves the single pairing row, id 1, of ingest_config: loading gives the default record
 * when the row is missing and checks each column's storage class through a RowReader, and saving
 * upserts by id so repeated saves keep one row.
 */
#include "core/store/ingest_config.hpp"

#include "core/store/row_reader.hpp"

namespace j4::core::store {

Result<IngestConfig> load_ingest_config(LocalStore& store) {
  auto query = store.connection().prepare(
      "SELECT base_url, device_id, space_label, active, paired FROM ingest_config WHERE id = 1");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // No row yet: the default record, and nothing is written.
  if (!*row) return IngestConfig{};
  RowReader read(*query);
  IngestConfig config;
  config.base_url = read.text(0);
  config.device_id = read.text(1);
  config.space_label = read.text(2);
  config.active = read.flag(3);
  config.paired = read.flag(4);
  return read.finish(std::move(config));
}

Status save_ingest_config(LocalStore& store, const IngestConfig& config) {
  auto upsert = store.connection().prepare(
      "INSERT INTO ingest_config (id, base_url, device_id, space_label, active, paired) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(id) DO UPDATE SET base_url = excluded.base_url, "
      "device_id = excluded.device_id, space_label = excluded.space_label, "
      "active = excluded.active, paired = excluded.paired");
  if (!upsert) return std::unexpected(std::move(upsert.error()));
  // Every element of the list is evaluated before first_failure is called, so all five binds are
  // attempted; the statement runs only when bound succeeds.
  auto bound = first_failure({
      upsert->bind_text(1, config.base_url),
      upsert->bind_text(2, config.device_id),
      upsert->bind_text(3, config.space_label),
      upsert->bind_flag(4, config.active),
      upsert->bind_flag(5, config.paired),
  });
  if (!bound) return bound;
  return upsert->run();
}

}  // namespace j4::core::store
