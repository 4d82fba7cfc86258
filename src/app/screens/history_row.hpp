#pragma once
// The first row of a history card: a strong label, an optional small text
// beside it and the status chip at the right end of the row.

#include <optional>
#include <string_view>

#include "capture/history_view.hpp"

namespace j4::app {

void draw_history_row_head(std::string_view label, std::optional<std::string_view> beside,
                           const capture::StatusChip& chip);

}  // namespace j4::app
