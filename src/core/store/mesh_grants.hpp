#pragma once
// Reading the stored mesh policy's grants (table mesh_grants).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/grant.hpp"
#include "core/store/local_store.hpp"
#include "core/store/statement.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

// Which list a grant row belongs to: the policy in force, or the one that
// survives the lease expiring.
enum class GrantScope { Live, Degraded };

// "live" or "degraded", as stored in the scope column.
std::string_view grant_scope_name(GrantScope scope);

// One row of a grant query, as stored.
struct GrantRowText {
  std::string capability;
  std::string direction;
};

// The rows of a grant query, consumed front to back by next_grant_row.
// Dropping it releases the rows not consumed.
class GrantRows {
 public:
  explicit GrantRows(std::vector<GrantRowText> rows) : rows_(std::move(rows)) {}

 private:
  friend std::optional<mesh::Grant> next_grant_row(GrantRows& rows);
  std::vector<GrantRowText> rows_;
  std::size_t next_ = 0;
};

// Steps `query` (which gives capability, direction) to its end and collects
// every row. The first error (SQLite's, or a column that is not TEXT) ends the
// collection and is returned.
Result<GrantRows> collect_grant_rows(Statement& query);

// The next collected row whose capability and direction both parse, as a
// Grant; rows that do not parse are skipped. Nothing at the end of the rows.
std::optional<mesh::Grant> next_grant_row(GrantRows& rows);

// The grants stored for `scope`, in the order they were inserted; rows that do
// not parse are left out. Fails with SQLite's error.
Result<std::vector<mesh::Grant>> load_mesh_grants(LocalStore& store, GrantScope scope);

}  // namespace j4::core::store
