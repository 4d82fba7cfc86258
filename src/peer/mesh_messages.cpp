/*
 * Turns a MeshLinkState into its lowercase name; a value outside the three enumerators falls
 * through to "background".
 */
#include "peer/mesh_messages.hpp"

namespace j4::peer {

std::string_view mesh_link_state_text(MeshLinkState state) {
  switch (state) {
    case MeshLinkState::Foreground:
      return "foreground";
    case MeshLinkState::Linked:
      return "linked";
    case MeshLinkState::Background:
      return "background";
  }
  return "background";
}

}  // namespace j4::peer
