#pragma once
// The ORVO pairing record: the single row of table ingest_config.

#include <string>

#include "core/store/local_store.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

struct IngestConfig {
  std::string base_url;
  std::string device_id;
  std::string space_label;
  bool active = false;
  bool paired = false;

  friend bool operator==(const IngestConfig&, const IngestConfig&) = default;
};

// The stored record; the default (empty texts, both flags false) when there is
// no row. Creates nothing. Fails with SQLite's error or a column of the wrong
// storage class.
Result<IngestConfig> load_ingest_config(LocalStore& store);

// Writes the record as the row with id 1, replacing the one stored. Fails with
// SQLite's error.
Status save_ingest_config(LocalStore& store, const IngestConfig& config);

}  // namespace j4::core::store
