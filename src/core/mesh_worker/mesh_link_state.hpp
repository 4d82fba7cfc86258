#pragma once
// How the UI is looking at the mesh, reported to the mesh service in every sync.

#include <cstdint>
#include <string_view>

namespace j4::core::mesh_worker {

// The numbers are fixed. The worker starts in Background; the navigation row
// sets Foreground while the Mesh screen is shown; nothing sets Linked yet.
enum class MeshLinkState : std::uint8_t { Foreground = 0, Linked = 1, Background = 2 };

// "foreground", "linked" or "background".
std::string_view mesh_link_state_text(MeshLinkState state);

}  // namespace j4::core::mesh_worker
