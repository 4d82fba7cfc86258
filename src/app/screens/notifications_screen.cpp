#include "app/screens/notifications_screen.hpp"

#include "app/screens/history_row.hpp"
#include "capture/history_view.hpp"
#include "theme/frames.hpp"
#include "theme/labels.hpp"

namespace j4::app {

void captured_notifications_screen(std::vector<core::store::TrackedNotification> rows) {
  for (const auto& row : rows) {
    const capture::NotificationCard card = capture::notification_card(row);
    theme::surface_frame(
        [&] {
          draw_history_row_head(card.app_label, card.category, card.chip);
          draw_card_text(card.title, theme::TextStyle::Body, capture::kCardTitleLines);
          if (card.text) {
            draw_card_text(*card.text, theme::TextStyle::Button, capture::kCardTextLines);
          }
          if (card.amount) theme::wrapped_label(*card.amount, theme::TextStyle::Button);
          theme::wrapped_label(card.posted_at, theme::TextStyle::Button);
        },
        theme::FrameWidth::Fill);
    theme::add_space(8);
  }
}

}  // namespace j4::app
