#pragma once
// The 64x64 window icons of the two programs, drawn once in code in the
// product's colours (straight alpha, transparent outside the rounded tile).

#include "ui/window_host.hpp"

namespace j4::ui {

// Blue tile with three linked nodes (the desktop companion's mesh).
WindowIcon desktop_icon();
// Violet tile with a removable drive (the portable console).
WindowIcon console_icon();

}  // namespace j4::ui
