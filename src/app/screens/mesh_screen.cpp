#include "app/screens/mesh_screen.hpp"

#include "theme/labels.hpp"

namespace j4::app {

void draw_mesh_screen() { theme::screen_header("J4 Mesh"); }

}  // namespace j4::app
