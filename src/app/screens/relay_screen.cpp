#include "app/screens/relay_screen.hpp"

#include "theme/labels.hpp"

namespace j4::app {

void draw_relay_screen() { theme::screen_header("J4 AI Relay"); }

}  // namespace j4::app
