#include "core/store/schema.hpp"

#include <fmt/format.h>

#include <array>

namespace j4::core::store {
namespace {

// Migrations are never edited once released: a new schema change is a new
// entry. None drops or alters anything.
constexpr std::array<std::string_view, kSchemaVersion> kMigrations{
    // 0 -> 1: captured notifications, the ORVO pairing and the forwarding log.
    R"sql(
CREATE TABLE tracked_notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_app TEXT NOT NULL,
  app_label TEXT NOT NULL,
  title TEXT NOT NULL,
  text TEXT NOT NULL,
  category TEXT NOT NULL,
  posted_at_ms INTEGER NOT NULL,
  extracted_amount REAL,
  forward_status TEXT NOT NULL
);
CREATE INDEX idx_tracked_posted_at ON tracked_notifications (posted_at_ms DESC);
CREATE TABLE ingest_config (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  base_url TEXT NOT NULL,
  device_id TEXT NOT NULL,
  space_label TEXT NOT NULL,
  active INTEGER NOT NULL,
  paired INTEGER NOT NULL
);
CREATE TABLE ingest_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_app TEXT NOT NULL,
  title TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  detail TEXT
);
CREATE INDEX idx_logs_at ON ingest_logs (at_ms DESC);
)sql",
    // 1 -> 2: the mesh enrollment with its policy lease, and the policy's grants.
    R"sql(
CREATE TABLE mesh_peer (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  base_url TEXT NOT NULL,
  peer_id TEXT NOT NULL,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  os TEXT NOT NULL,
  space_label TEXT NOT NULL,
  profile TEXT NOT NULL,
  active INTEGER NOT NULL,
  paired INTEGER NOT NULL,
  policy_version INTEGER NOT NULL,
  lease_expires_at_ms INTEGER NOT NULL,
  has_lease INTEGER NOT NULL
);
CREATE TABLE mesh_grants (
  scope TEXT NOT NULL CHECK (scope IN ('live', 'degraded')),
  capability TEXT NOT NULL,
  direction TEXT NOT NULL,
  PRIMARY KEY (scope, capability, direction)
);
)sql",
    // 2 -> 3: the relay bridge record.
    R"sql(
CREATE TABLE relay_bridge (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  relay_url TEXT NOT NULL,
  bridge_id TEXT,
  bridge_name TEXT,
  machine_name TEXT NOT NULL,
  ollama_synced_url TEXT,
  ollama_pinned_url TEXT NOT NULL,
  lend INTEGER NOT NULL,
  paired INTEGER NOT NULL
);
)sql",
    // 3 -> 4: the notifications still waiting for their delivery, found
    // without reading the whole history at every start and close.
    R"sql(
CREATE INDEX idx_tracked_pending ON tracked_notifications (id) WHERE forward_status = 'PENDING';
)sql",
};

}  // namespace

std::optional<std::string_view> migration_sql(std::int64_t number) {
  if (number < 0 || number >= kSchemaVersion) return std::nullopt;
  return kMigrations[static_cast<std::size_t>(number)];
}

Result<std::int64_t> read_schema_version(Connection& connection) {
  auto query = connection.prepare("PRAGMA user_version");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(Error::message("PRAGMA user_version returned no row"));
  return query->column_int64(0);
}

Status write_schema_version(Connection& connection, std::int64_t version) {
  // A pragma takes no parameters; the value is a number we formatted ourselves.
  return connection.exec(fmt::format("PRAGMA user_version = {}", version));
}

}  // namespace j4::core::store
