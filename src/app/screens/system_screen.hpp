#pragma once
// The System screen's sections below the diagnostics block (screen 5): the
// capture status, the ORVO pairing form and the test notifications.

namespace j4::app {

class DesktopApp;

// Draws the sections; the buttons act through the application object.
void system_capture_screen(DesktopApp& app);

}  // namespace j4::app
