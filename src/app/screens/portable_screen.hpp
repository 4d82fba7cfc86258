#pragma once
// The Portable console screen (screen 6).

namespace j4::app {

// The host title and introduction; while `host_ready` is false, the notice to
// pair the computer first.
void draw_portable_screen(bool host_ready);

}  // namespace j4::app
