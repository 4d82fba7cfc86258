/*
 * Maps each screen to its navigation label, the link state the mesh worker is told, and whether
 * the shared status line is drawn. Each switch covers all seven screens, with a fallback after it
 * for a value outside the enum.
 */
#include "app/screen.hpp"

#include "app/ui_text.hpp"
#include "portable/portable_text.hpp"

namespace j4::app {

std::string_view nav_label(Screen screen) {
  switch (screen) {
    case Screen::Account:
      return ui_text(UiTextKey::NavAccount);
    case Screen::Notifications:
      return ui_text(UiTextKey::NavNotifications);
    case Screen::Deliveries:
      return ui_text(UiTextKey::NavDeliveries);
    case Screen::Mesh:
      return ui_text(UiTextKey::NavMesh);
    case Screen::AiRelay:
      // A literal rather than a ui_text key, so the label is the same in every language.
      return "AI Relay";
    case Screen::System:
      return ui_text(UiTextKey::NavSystem);
    case Screen::Portable:
      return portable::portable_text(portable::PortableText::TabName);
  }
  // Reached only by a value outside the seven enumerators, such as Screen cast from 7, which gets
  // an empty label.
  return {};
}

core::mesh_worker::MeshLinkState link_state_for(Screen screen) {
  return screen == Screen::Mesh ? core::mesh_worker::MeshLinkState::Foreground
                                : core::mesh_worker::MeshLinkState::Background;
}

bool shows_status_line(Screen screen) {
  switch (screen) {
    case Screen::Notifications:
    case Screen::Deliveries:
    case Screen::Mesh:
    case Screen::AiRelay:
    case Screen::System:
      return true;
    case Screen::Account:
    case Screen::Portable:
      return false;
  }
  return false;
}

}  // namespace j4::app
