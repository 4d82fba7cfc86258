#pragma once
// The System screen's sections below the diagnostics block (screen 5).

namespace j4::app {

// Nothing yet: the capture status, the ORVO pairing and the test notification
// come with the capture subsystem.
void draw_system_screen();

}  // namespace j4::app
