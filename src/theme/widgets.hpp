#pragma once
// Everything screens draw with: labels and headings, frames and cards, themed
// controls, panels. Screens call these in place of ImGui's own widgets so that
// the theme's per-state colours apply and screen tests can find the items.

#include "theme/controls.hpp"
#include "theme/fonts.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"
#include "theme/panels.hpp"
#include "theme/style.hpp"
#include "theme/text_lines.hpp"
#include "theme/theme_mode.hpp"
#include "theme/tone.hpp"
