/*
 * Draws one full-width surface frame for each tracked notification, in the vector's order, with 8
 * units of space after each frame. Each frame is filled from the card that
 * capture::notification_card builds for that row.
 */
#include "app/screens/notifications_screen.hpp"

#include "app/screens/history_row.hpp"
#include "capture/history_view.hpp"
#include "ui/frames.hpp"
#include "ui/labels.hpp"

namespace j4::app {

void captured_notifications_screen(std::vector<core::store::TrackedNotification> rows) {
  for (const auto& row : rows) {
    const capture::NotificationCard card = capture::notification_card(row);
    ui::surface_frame(
        [&] {
          draw_history_row_head(card.app_label, card.category, card.chip);
          draw_card_text(card.title, ui::TextStyle::Body, capture::kCardTitleLines);
          // The text and amount lines appear only when the card holds them, and the title and text
          // are cut to the capture limits.
          if (card.text) {
            draw_card_text(*card.text, ui::TextStyle::Button, capture::kCardTextLines);
          }
          if (card.amount) ui::wrapped_label(*card.amount, ui::TextStyle::Button);
          ui::wrapped_label(card.posted_at, ui::TextStyle::Button);
        },
        ui::FrameWidth::Fill);
    ui::add_space(8);
  }
}

}  // namespace j4::app
