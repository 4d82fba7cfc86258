#pragma once
// Input sent to an X server through the XTEST extension, as if the user had
// moved the mouse: it resets the server's idle time.

#include <string>

namespace j4::testing {

// Moves the pointer on `display` and waits until the server has handled it.
// False when the display or the extension is not there.
bool move_pointer(const std::string& display);

}  // namespace j4::testing
