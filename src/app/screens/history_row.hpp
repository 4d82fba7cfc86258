#pragma once
// The parts of a history card: the first row (a strong label, an optional
// small text beside it and the status chip at the right end of the row) and
// the texts below it, each cut to a few lines.

#include <cstddef>
#include <optional>
#include <string_view>

#include "capture/history_view.hpp"
#include "ui/fonts.hpp"

namespace j4::app {

// The label is cut to the one line that the small text and the chip leave.
void draw_history_row_head(std::string_view label, std::optional<std::string_view> beside,
                           const capture::StatusChip& chip);

// `text` in `style`, wrapped at the region's right edge (after the last word
// that fits, a word wider than the line anywhere) and at line feeds, in at
// most `max_lines` lines; when text is left out, the last line ends in "…".
// Only what the lines keep (and a bounded stretch beyond) is looked at, so the
// cost does not grow with the text.
void draw_card_text(std::string_view text, ui::TextStyle style, std::size_t max_lines);

}  // namespace j4::app
