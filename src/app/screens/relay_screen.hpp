#pragma once
// The AI Relay screen (screen 4), once the relay worker has sent its first
// state: the bridge's condition, the models Ollama listed and the pairing
// form, whose buttons send commands to the worker.

namespace j4::app {

class DesktopApp;

void ai_relay_screen(DesktopApp& app);

}  // namespace j4::app
