#pragma once
// The local database's schema: its migrations and the version rule.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/store/connection.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

// The number of migrations; a file of this version or later is current.
inline constexpr std::int64_t kSchemaVersion = 4;

// The statements of migration `number` (0 to kSchemaVersion - 1), run as one
// batch; nothing for any other number.
std::optional<std::string_view> migration_sql(std::int64_t number);

// "PRAGMA user_version": the number of migrations applied. Fails with SQLite's error.
Result<std::int64_t> read_schema_version(Connection& connection);
// Sets "PRAGMA user_version". Fails with SQLite's error.
Status write_schema_version(Connection& connection, std::int64_t version);

}  // namespace j4::core::store
