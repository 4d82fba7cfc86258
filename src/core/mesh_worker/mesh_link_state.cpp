/*
 * Gives each link state the fixed lowercase text sent to the mesh service.
 */
#include "core/mesh_worker/mesh_link_state.hpp"

namespace j4::core::mesh_worker {

std::string_view mesh_link_state_text(MeshLinkState state) {
  switch (state) {
    case MeshLinkState::Foreground:
      return "foreground";
    case MeshLinkState::Linked:
      return "linked";
    case MeshLinkState::Background:
      return "background";
  }
  // Reached only by a value outside the three named states.
  return "background";
}

}  // namespace j4::core::mesh_worker
