#include "app/screens/deliveries_screen.hpp"

#include "app/screens/history_row.hpp"
#include "capture/history_view.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void deliveries_screen(std::vector<core::store::IngestLogEntry> rows) {
  for (const auto& row : rows) {
    const capture::DeliveryCard card = capture::delivery_card(row);
    theme::surface_frame(
        [&] {
          draw_history_row_head(card.source_app, std::nullopt, card.chip);
          draw_card_text(card.title, theme::TextStyle::Button, capture::kCardTitleLines);
          if (card.detail) {
            draw_card_text(*card.detail, theme::TextStyle::Button, capture::kCardTextLines);
          }
          theme::wrapped_label(card.at, theme::TextStyle::Button);
        },
        theme::FrameWidth::Fill);
    theme::add_space(8);
  }
}

}  // namespace j4::app
