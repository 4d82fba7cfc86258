#pragma once
// The diagnostics block, shown on both the Account and the System screens.

namespace j4::app {

// The block's heading, note and the logs folder.
void draw_diagnostics_section();

}  // namespace j4::app
