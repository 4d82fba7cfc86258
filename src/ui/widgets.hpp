#pragma once
// Everything screens draw with: labels and headings, frames and cards, themed
// controls, panels. Screens call these in place of ImGui's own widgets so that
// the theme's per-state colours apply and screen tests can find the items.

#include "ui/controls.hpp"
#include "ui/fonts.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"
#include "ui/panels.hpp"
#include "ui/style.hpp"
#include "ui/text_lines.hpp"
#include "ui/theme_mode.hpp"
#include "ui/tone.hpp"
