#pragma once
// The Mesh screen (screen 3), once the mesh worker has sent its first status.

namespace j4::app {

void draw_mesh_screen();

}  // namespace j4::app
