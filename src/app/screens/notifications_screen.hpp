#pragma once
// The captured notifications screen (screen 1): the local history's rows.

#include <vector>

#include "core/store/history_rows.hpp"

namespace j4::app {

// One card per row, newest first as given: the app label with the category
// and the forwarding chip, the title, the text when not blank, the detected
// amount when there is one, and the local capture time. Takes a copy, so that
// nothing the frame does can change the rows being drawn.
void captured_notifications_screen(std::vector<core::store::TrackedNotification> rows);

}  // namespace j4::app
