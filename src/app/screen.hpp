#pragma once
// The seven screens of the desktop window and the navigation rules around them.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/mesh_worker/mesh_messages.hpp"

namespace j4::app {

// Held as an unsigned 8-bit id; the numbers are fixed. The window starts on Account.
enum class Screen : std::uint8_t {
  Account = 0,
  Notifications = 1,
  Deliveries = 2,
  Mesh = 3,
  AiRelay = 4,
  System = 5,
  Portable = 6,
};

// Every screen, in the order of the navigation row.
inline constexpr std::array<Screen, 7> kScreens{
    Screen::Account, Screen::Notifications, Screen::Deliveries, Screen::Mesh,
    Screen::AiRelay, Screen::System,        Screen::Portable,
};

// The navigation label in the process language ("AI Relay" in every language).
std::string_view nav_label(Screen screen);

// What the mesh worker is told when `screen` is chosen: foreground for Mesh,
// background for every other screen.
core::mesh_worker::MeshLinkState link_state_for(Screen screen);

// Whether the central panel draws the shared status line above the screen
// (screens 1 to 5; Account draws it itself, Portable not at all).
bool shows_status_line(Screen screen);

}  // namespace j4::app
