#pragma once
// Peer credentials of the form the mesh service issues, for tests.

#include <string>
#include <string_view>

#include "core/mesh/peer_token.hpp"

namespace j4::testing {

// A peer credential issued to `peer_id`: the prefix, the id, "_" and a secret
// of 43 `fill` characters.
inline std::string peer_token(std::string_view peer_id, char fill = 'A') {
  return std::string(core::mesh::peer_token_prefix()) + std::string(peer_id) + "_" +
         std::string(43, fill);
}

}  // namespace j4::testing
