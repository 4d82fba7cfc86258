/*
 * Pins selected code numbers and texts, and checks that every code round-trips through its text
 * with a non-empty message.
 */
#include "core/mesh/mesh_error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace j4::core::mesh {
namespace {

TEST(MeshErrorCode, NumbersAndTextsAreFixed) {
  EXPECT_EQ(mesh_error_code_name(MeshErrorCode::InvalidToken), "invalid_token");
  EXPECT_EQ(static_cast<int>(MeshErrorCode::PeerUntrusted), 13);
  EXPECT_EQ(mesh_error_code_name(static_cast<MeshErrorCode>(19)), "peer_offline");
  EXPECT_EQ(static_cast<int>(MeshErrorCode::LinkProtocolError), 32);
  EXPECT_EQ(mesh_error_code_name(MeshErrorCode::LinkKeyUnavailable), "link_key_unavailable");
  EXPECT_EQ(static_cast<int>(MeshErrorCode::LinkKeyUnavailable), 33);
}

TEST(MeshErrorCode, EveryCodeRoundTripsThroughItsText) {
  std::set<std::string_view> names;
  // Walks every number below kMeshErrorCodeCount, so a row missing from the table shows up as an
  // empty message or a duplicate empty name.
  for (std::size_t i = 0; i < kMeshErrorCodeCount; ++i) {
    const auto code = static_cast<MeshErrorCode>(i);
    const auto name = mesh_error_code_name(code);
    // insert reports false on a repeat, which catches two codes sharing a text.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(parse_mesh_error_code(name), code);
    EXPECT_FALSE(mesh_error_message(code).empty());
  }
  // Parsing does no case folding or trimming, and rejects empty text.
  EXPECT_FALSE(parse_mesh_error_code("Invalid_token"));
  EXPECT_FALSE(parse_mesh_error_code("invalid_token "));
  EXPECT_FALSE(parse_mesh_error_code(""));
}

TEST(MeshErrorCode, MessagesArePortuguese) {
  EXPECT_EQ(mesh_error_message(MeshErrorCode::PeerOffline),
            "O outro aparelho não está alcançável agora.");
  EXPECT_EQ(mesh_error_message(MeshErrorCode::PolicyStale),
            "Chegou uma política mais antiga do que a que já vale — recusada.");
}

}  // namespace
}  // namespace j4::core::mesh
