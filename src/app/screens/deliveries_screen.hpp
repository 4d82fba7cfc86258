#pragma once
// The recent deliveries screen (screen 2): one row per forwarding attempt.

#include <vector>

#include "core/store/history_rows.hpp"

namespace j4::app {

// One card per attempt, newest first as given: the source app with the status
// chip, the title, the detail in the screen's words when there is one, and
// the local attempt time. Takes a copy, like the notifications screen.
void deliveries_screen(std::vector<core::store::IngestLogEntry> rows);

}  // namespace j4::app
