/*
 * Loads one scope's grants from mesh_grants in two passes: collect_grant_rows steps the bound
 * query to its end into text rows, then next_grant_row turns them into Grants. A SQLite or
 * column-type error fails the whole load; a row that does not parse is only skipped.
 */
#include "core/store/mesh_grants.hpp"

#include "core/store/row_reader.hpp"

namespace j4::core::store {

std::string_view grant_scope_name(GrantScope scope) {
  // Any scope other than Live is stored as "degraded".
  return scope == GrantScope::Live ? "live" : "degraded";
}

Result<GrantRows> collect_grant_rows(Statement& query) {
  std::vector<GrantRowText> rows;
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    RowReader read(query);
    GrantRowText text{read.text(0), read.text(1)};
    if (read.error()) return std::unexpected(*read.error());
    rows.push_back(std::move(text));
  }
  return GrantRows(std::move(rows));
}

std::optional<mesh::Grant> next_grant_row(GrantRows& rows) {
  // next_ also moves past skipped rows, so each row is looked at once and a drained GrantRows
  // keeps returning nothing.
  while (rows.next_ < rows.rows_.size()) {
    const GrantRowText& row = rows.rows_[rows.next_++];
    const auto capability = mesh::parse_capability(row.capability);
    const auto direction = mesh::parse_direction(row.direction);
    if (capability && direction) return mesh::Grant{*direction, *capability};
  }
  return std::nullopt;
}

Result<std::vector<mesh::Grant>> load_mesh_grants(LocalStore& store, GrantScope scope) {
  // Ordering by rowid gives insertion order, not the order of the (scope, capability, direction)
  // primary key.
  auto query = store.connection().prepare(
      "SELECT capability, direction FROM mesh_grants WHERE scope = ?1 ORDER BY rowid");
  if (!query) return std::unexpected(std::move(query.error()));
  auto bound = query->bind_text(1, grant_scope_name(scope));
  if (!bound) return std::unexpected(std::move(bound.error()));
  auto rows = collect_grant_rows(*query);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<mesh::Grant> grants;
  while (auto grant = next_grant_row(*rows)) grants.push_back(*grant);
  return grants;
}

}  // namespace j4::core::store
