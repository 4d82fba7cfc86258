/*
 * Checks grant loading on a store set up by StoreTest: rows are inserted with SQL and read back by
 * scope, and the parsing step is also driven directly on hand-built GrantRows.
 */
#include "core/store/mesh_grants.hpp"

#include <gtest/gtest.h>

#include "core/store/store_test_support.hpp"

namespace j4::core::store {
namespace {

using MeshGrantsTest = testing::StoreTest;
using mesh::Capability;
using mesh::Direction;
using mesh::Grant;
using testing::must_exec;

// The expected list leaves out the 'printer' row, so the test holds it to be unparsable; the row
// after it must still be read, in insertion order.
TEST_F(MeshGrantsTest, UnparsableRowsAreSkippedAndOrderIsKept) {
  must_exec(db(),
            "INSERT INTO mesh_grants VALUES ('live', 'clipboard', 'send');"
            "INSERT INTO mesh_grants VALUES ('live', 'printer', 'send');"
            "INSERT INTO mesh_grants VALUES ('live', 'audio', 'receive');");
  const std::vector<Grant> expected{{Direction::Send, Capability::Clipboard},
                                    {Direction::Receive, Capability::Audio}};
  EXPECT_EQ(load_mesh_grants(store_, GrantScope::Live).value(), expected);
}

TEST_F(MeshGrantsTest, ScopesAreReadApartInInsertionOrder) {
  // Insertion order differs from the primary key's order.
  must_exec(db(),
            "INSERT INTO mesh_grants VALUES ('degraded', 'screen', 'send');"
            "INSERT INTO mesh_grants VALUES ('live', 'screen', 'receive');"
            "INSERT INTO mesh_grants VALUES ('degraded', 'audio', 'send');"
            "INSERT INTO mesh_grants VALUES ('live', 'audio', 'Send');"
            "INSERT INTO mesh_grants VALUES ('live', 'clipboard', 'receive');");
  // The 'Send' row is missing from the live list, so direction names are expected to match case
  // exactly.
  const std::vector<Grant> live{{Direction::Receive, Capability::Screen},
                                {Direction::Receive, Capability::Clipboard}};
  const std::vector<Grant> degraded{{Direction::Send, Capability::Screen},
                                    {Direction::Send, Capability::Audio}};
  EXPECT_EQ(load_mesh_grants(store_, GrantScope::Live).value(), live);
  EXPECT_EQ(load_mesh_grants(store_, GrantScope::Degraded).value(), degraded);
}

TEST_F(MeshGrantsTest, NoRowsGiveNoGrants) {
  auto grants = load_mesh_grants(store_, GrantScope::Degraded);
  ASSERT_TRUE(grants) << grants.error().display();
  EXPECT_TRUE(grants->empty());
}

// Built without SQLite: 'sideways' and 'Screen' are expected to fail parsing and be skipped, and
// the last two calls show that drained rows keep giving nothing.
TEST_F(MeshGrantsTest, NextGrantRowSkipsAndKeepsReading) {
  GrantRows rows(
      {{"audio", "send"}, {"audio", "sideways"}, {"Screen", "receive"}, {"input", "receive"}});
  EXPECT_EQ(next_grant_row(rows), (Grant{Direction::Send, Capability::Audio}));
  EXPECT_EQ(next_grant_row(rows), (Grant{Direction::Receive, Capability::Input}));
  EXPECT_EQ(next_grant_row(rows), std::nullopt);
  EXPECT_EQ(next_grant_row(rows), std::nullopt);
}

// Column 0 of the second row is the INTEGER 7, so the valid first row is not returned: the whole
// collection fails, with a message that names the column by index and alias.
TEST_F(MeshGrantsTest, NonTextColumnFailsTheCollection) {
  auto query =
      db().prepare("SELECT 'audio' AS capability, 'send' AS direction UNION ALL SELECT 7, 'send'")
          .value();
  auto rows = collect_grant_rows(query);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().display(), "column 0 (capability) holds INTEGER, not TEXT");
}

}  // namespace
}  // namespace j4::core::store
