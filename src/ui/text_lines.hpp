#pragma once
// Text cut to the lines it is given: wrapped as a wrapped label wraps it, in
// at most a set number of lines, the last one ending in "…" when text is left
// out. Only what those lines hold (and a bounded stretch beyond) is looked
// at, so a text of any length costs what its lines cost.

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/fonts.hpp"
#include "ui/labels.hpp"

namespace j4::ui {

// `text` laid out in `style` for `width` (wrapped after the last word that
// fits, a word wider than the line anywhere, and at line feeds) in at most
// `max_lines` lines, joined by "\n"; when text is left out, the last line is
// shortened until it and "…" fit. Needs the fonts of the current ImGui frame.
std::string fit_text_lines(std::string_view text, TextStyle style, float width,
                           std::size_t max_lines);

// A label of `text` fitted to the region's width in at most `max_lines` lines
// (the style's wrap flag is not used: the lines are made here).
void clipped_label(std::string_view text, const LabelStyle& style, std::size_t max_lines);

}  // namespace j4::ui
