#pragma once
// What the central panel draws for a ScreenBody block: the screen's own
// drawing, from app/screens, with the application's state.

#include "app/central_panel_plan.hpp"
#include "app/desktop_app.hpp"

namespace j4::app {

// True when the mesh status names a peer that may host portable consoles:
// active, paired and under the "open" isolation profile.
bool portable_host_ready(const core::mesh_worker::MeshStatus* status);

void draw_screen_body(DesktopApp& app, ScreenBody body);

}  // namespace j4::app
