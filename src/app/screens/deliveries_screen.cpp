/*
 * Draws the deliveries list, one card per IngestLogEntry in the order given.
 * capture::delivery_card turns each row into the card's texts and chip, which fill one full-width
 * surface frame with 8 points of space after it.
 */
#include "app/screens/deliveries_screen.hpp"

#include "app/screens/history_row.hpp"
#include "capture/history_view.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"

namespace j4::app {

void deliveries_screen(std::vector<core::store::IngestLogEntry> rows) {
  for (const auto& row : rows) {
    const capture::DeliveryCard card = capture::delivery_card(row);
    ui::surface_frame(
        [&] {
          draw_history_row_head(card.source_app, std::nullopt, card.chip);
          draw_card_text(card.title, ui::TextStyle::Button, capture::kCardTitleLines);
          // A row without a detail draws no detail line at all, not an empty one.
          if (card.detail) {
            draw_card_text(*card.detail, ui::TextStyle::Button, capture::kCardTextLines);
          }
          ui::wrapped_label(card.at, ui::TextStyle::Button);
        },
        ui::FrameWidth::Fill);
    ui::add_space(8);
  }
}

}  // namespace j4::app
