/*
 * Turns a screen and what the panel knows this frame into the blocks the central panel draws, top
 * to bottom. Notifications and Deliveries show their scrolling list only when the list is not
 * empty, and a neutral card otherwise. Mesh and AiRelay show their view once a first state has
 * arrived; before that they show a header and a warning card. Account and Portable get one
 * non-scrolling body and no status line.
 */
#include "app/central_panel_plan.hpp"

namespace j4::app {

std::vector<PanelBlock> central_panel_blocks(Screen screen, const PanelFacts& facts) {
  // Declarations rather than a directive: the block names must hide the
  // status line type of the same name.
  using panel_block::Body;
  using panel_block::Card;
  using panel_block::Diagnostics;
  using panel_block::Header;
  using panel_block::Separator;
  using panel_block::StatusLine;
  using ui::Tone;
  // Each case builds its whole list at once, so the order written is the drawing order.
  switch (screen) {
    case Screen::Account:
      return {Body{ScreenBody::Account, false}};
    case Screen::Notifications: {
      std::vector<PanelBlock> blocks{
          StatusLine{},
          Header{"Notificações capturadas",
                 "O que este computador leu. A cópia local existe mesmo sem pareamento."}};
      if (facts.has_notifications) {
        blocks.push_back(Body{ScreenBody::NotificationList, true});
      } else {
        blocks.push_back(Card{Tone::Neutral, "Nada capturado ainda."});
      }
      return blocks;
    }
    case Screen::Deliveries: {
      std::vector<PanelBlock> blocks{
          StatusLine{},
          Header{"Envios recentes",
                 "Toda tentativa vira uma linha: enviada, falhada ou não enviada — com o motivo."}};
      if (facts.has_deliveries) {
        blocks.push_back(Body{ScreenBody::DeliveryList, true});
      } else {
        blocks.push_back(Card{Tone::Neutral, "Nenhuma tentativa de envio ainda."});
      }
      return blocks;
    }
    case Screen::Mesh:
      if (facts.has_mesh_status) return {StatusLine{}, Body{ScreenBody::MeshStatusView, true}};
      return {StatusLine{}, Header{"J4 Mesh", "Malha entre os aparelhos do dono."},
              Card{Tone::Warning, "O laço da malha não está rodando neste processo."}};
    case Screen::AiRelay:
      if (facts.has_relay_state) return {StatusLine{}, Body{ScreenBody::RelayStateView, true}};
      return {StatusLine{}, Header{"J4 AI Relay", std::nullopt},
              Card{Tone::Warning, "O laço da ponte não está rodando neste processo."}};
    case Screen::System:
      // On System, the diagnostics block and a separator sit between the status line and the
      // scrolling sections.
      return {StatusLine{}, Diagnostics{}, Separator{}, Body{ScreenBody::SystemSections, true}};
    case Screen::Portable:
      return {Body{ScreenBody::PortableTab, false}};
  }
  // Reached when `screen` matches none of the cases above; the panel then draws nothing.
  return {};
}

}  // namespace j4::app
