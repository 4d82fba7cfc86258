#pragma once
// A pairing handed to the mesh worker, by the Mesh screen's form or by the
// Space activation.

#include <string>

namespace j4::core::mesh_worker {

struct MeshEnrollment {
  std::string base_url;  // the mesh service's base address
  std::string peer_id;
  std::string label;  // this computer's name in the mesh
  std::string space_label;
  std::string token;  // the peer credential; may be blank
  bool open = false;  // profile open; capture_only otherwise
  bool active = false;

  friend bool operator==(const MeshEnrollment&, const MeshEnrollment&) = default;
};

}  // namespace j4::core::mesh_worker
