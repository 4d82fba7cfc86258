/*
 * Tests the order of check_mesh_ready's checks and its success path. The credentials are built
 * from the token prefix, a peer id and a fixed secret.
 */
#include "core/store/mesh_ready.hpp"

#include <gtest/gtest.h>

#include <string>

namespace j4::core::store {
namespace {

using mesh::MeshErrorCode;

const std::string kSecret(43, 'A');

std::string credential_for(std::string_view peer_id) {
  return std::string(mesh::peer_token_prefix()) + std::string(peer_id) + "_" + kSecret;
}

// A peer that passes every check with credential_for("peer-1"); each case then breaks one thing.
MeshPeer ready_peer() {
  MeshPeer peer = default_mesh_peer();
  peer.base_url = "https://mesh.test";
  peer.peer_id = "peer-1";
  peer.paired = true;
  peer.active = true;
  return peer;
}

struct ReadyCase {
  const char* name;
  void (*change)(MeshPeer&);
  std::optional<std::string> credential;
  MeshErrorCode expected;
};

TEST(CheckMeshReady, ReportsTheFirstFailingCheck) {
  const std::string good = credential_for("peer-1");
  const ReadyCase cases[] = {
      // Not paired wins over everything else, even a missing credential.
      {"not paired", [](MeshPeer& p) { p.paired = false, p.active = false; }, std::nullopt,
       MeshErrorCode::NotPaired},
      {"not active", [](MeshPeer& p) { p.active = false; }, std::nullopt,
       MeshErrorCode::MeshDisabled},
      {"blank address", [](MeshPeer& p) { p.base_url = " \t"; }, good,
       MeshErrorCode::IncompleteConfig},
      {"blank peer id", [](MeshPeer& p) { p.peer_id = "\u3000"; }, good,
       MeshErrorCode::IncompleteConfig},
      {"missing credential", [](MeshPeer&) {}, std::nullopt, MeshErrorCode::IncompleteConfig},
      {"blank credential", [](MeshPeer&) {}, std::string("  \n"), MeshErrorCode::IncompleteConfig},
      {"unparsable credential", [](MeshPeer&) {}, std::string("not-a-token"),
       MeshErrorCode::InvalidToken},
      {"another peer's credential", [](MeshPeer&) {}, credential_for("peer-2"),
       MeshErrorCode::PeerChanged},
      {"peer ids differ in case", [](MeshPeer& p) { p.peer_id = "Peer-1"; }, good,
       MeshErrorCode::PeerChanged},
  };
  for (const auto& c : cases) {
    MeshPeer peer = ready_peer();
    c.change(peer);
    auto result = check_mesh_ready(peer, c.credential);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
}

TEST(CheckMeshReady, GivesTheTokenOfAMatchingCredential) {
  MeshPeer peer = ready_peer();
  peer.peer_id = " peer-1 ";  // the stored id is compared trimmed
  // The newline and trailing space around the credential do not stop it parsing, and the token's
  // id matches the trimmed stored id.
  const std::string credential = "\n" + credential_for("peer-1") + " ";
  auto token = check_mesh_ready(peer, credential);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->peer_id, "peer-1");
  EXPECT_EQ(token->secret, kSecret);
}

}  // namespace
}  // namespace j4::core::store
