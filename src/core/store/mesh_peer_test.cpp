/*
 * Tests load_mesh_peer against rows written directly with SQL: the default peer, a missing row,
 * the fallback for enum texts it does not recognise, and the rejection of values held in the wrong
 * storage class.
 */
#include "core/store/mesh_peer.hpp"

#include <gtest/gtest.h>

#include "core/store/store_test_support.hpp"

namespace j4::core::store {
namespace {

using MeshPeerTest = testing::StoreTest;
using mesh::IsolationProfile;
using testing::must_exec;

// Fills all thirteen mesh_peer columns of row 1. kind, profile and active are spliced in as SQL
// literals, so callers supply the quotes themselves. The trailing 4, 1000, 1 fill the policy
// columns, which load_mesh_peer does not read, and paired is always 1.
void insert_peer(Connection& db, const std::string& kind, const std::string& profile,
                 const std::string& active = "1") {
  must_exec(db, "INSERT INTO mesh_peer VALUES (1, 'https://mesh.test', 'peer-9', 'Mesa', " + kind +
                    ", 'linux', 'Casa', " + profile + ", " + active + ", 1, 4, 1000, 1)");
}

TEST_F(MeshPeerTest, DefaultPeerDescribesThisHost) {
  const MeshPeer peer = default_mesh_peer();
  EXPECT_EQ(peer.base_url, "");
  EXPECT_EQ(peer.peer_id, "");
  EXPECT_EQ(peer.label, "");
  EXPECT_EQ(peer.space_label, "");
  // The expected os is the name this test host reports, so the test checks that
  // default_mesh_peer() uses the host's name.
  EXPECT_EQ(peer.os, "linux");
  EXPECT_EQ(peer.kind, PeerKind::Desktop);
  EXPECT_EQ(peer.profile, IsolationProfile::CaptureOnly);
  EXPECT_FALSE(peer.active);
  EXPECT_FALSE(peer.paired);
}

// count gives its result as text, hence the string "0"; loading must not insert the default row.
TEST_F(MeshPeerTest, NewDatabaseGivesTheDefaultPeerWithoutCreatingARow) {
  EXPECT_EQ(load_mesh_peer(store_).value(), default_mesh_peer());
  EXPECT_EQ(count("mesh_peer"), "0");
}

TEST_F(MeshPeerTest, StoredPeerIsRead) {
  insert_peer(db(), "'phone'", "'remote_console'");
  const MeshPeer expected{"https://mesh.test",
                          "peer-9",
                          "Mesa",
                          PeerKind::Phone,
                          "linux",
                          "Casa",
                          IsolationProfile::RemoteConsole,
                          true,
                          true};
  EXPECT_EQ(load_mesh_peer(store_).value(), expected);
}

// Parsing is exact, so the wrong case ('Phone', 'Open'), a trailing space and the empty text all
// fall back to desktop and capture_only. The last case shows that valid texts are kept.
TEST_F(MeshPeerTest, UnrecognisedTextsFallBack) {
  struct Case {
    const char* kind;
    const char* profile;
    PeerKind expected_kind;
    IsolationProfile expected_profile;
  };
  const Case cases[] = {
      {"'tablet'", "'Open'", PeerKind::Desktop, IsolationProfile::CaptureOnly},
      {"'Phone'", "'open '", PeerKind::Desktop, IsolationProfile::CaptureOnly},
      {"''", "''", PeerKind::Desktop, IsolationProfile::CaptureOnly},
      {"'phone'", "'open'", PeerKind::Phone, IsolationProfile::Open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.profile);
    // The table holds at most one row because of CHECK (id = 1), so each case deletes the row
    // before inserting.
    must_exec(db(), "DELETE FROM mesh_peer");
    insert_peer(db(), c.kind, c.profile);
    auto peer = load_mesh_peer(store_);
    ASSERT_TRUE(peer) << peer.error().display();
    EXPECT_EQ(peer->kind, c.expected_kind);
    EXPECT_EQ(peer->profile, c.expected_profile);
  }
}

TEST_F(MeshPeerTest, ColumnOfTheWrongStorageClassFails) {
  struct Case {
    const char* kind;
    const char* profile;
    const char* active;
  };
  const Case cases[] = {
      {"x'70686f6e65'", "'open'", "1"},  // kind stored as blob
      {"'phone'", "x'6f70656e'", "1"},   // profile stored as blob
      {"'phone'", "'open'", "'on'"},     // flag stored as text
  };
  // Values the columns' affinity cannot convert keep their own storage class.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.profile + " " + c.active);
    must_exec(db(), "DELETE FROM mesh_peer");
    insert_peer(db(), c.kind, c.profile, c.active);
    // One bad column fails the whole load even though the other fields read fine, because
    // RowReader keeps the error and finish returns it.
    EXPECT_FALSE(load_mesh_peer(store_));
  }
}

}  // namespace
}  // namespace j4::core::store
