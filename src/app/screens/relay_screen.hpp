#pragma once
// The AI Relay screen (screen 4), once the relay worker has sent its first state.

namespace j4::app {

void draw_relay_screen();

}  // namespace j4::app
