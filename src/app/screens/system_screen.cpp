#include "app/screens/system_screen.hpp"

namespace j4::app {

void draw_system_screen() {}

}  // namespace j4::app
