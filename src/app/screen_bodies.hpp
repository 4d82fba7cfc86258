#pragma once
// The bodies of the screens, as far as they are built: what the central panel
// draws for a ScreenBody block.

#include "app/central_panel_plan.hpp"
#include "app/desktop_app.hpp"

namespace j4::app {

// True when the mesh status names a peer that may host portable consoles:
// active, paired and under the "open" isolation profile.
bool portable_host_ready(const peer::MeshStatus* status);

void draw_screen_body(DesktopApp& app, ScreenBody body);

// The diagnostics block's heading, note and the logs folder.
void draw_diagnostics_section();

}  // namespace j4::app
