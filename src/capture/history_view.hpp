#pragma once
// What the captured-notifications and deliveries screens show of each row:
// texts and tones, as plain values (the drawing is in app/screens).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/history_rows.hpp"
#include "core/store/text_enums.hpp"
#include "core/util/tone.hpp"

namespace j4::capture {

struct StatusChip {
  std::string_view text;
  core::Tone tone;
  friend bool operator==(const StatusChip&, const StatusChip&) = default;
};

// "pendente" neutral, "enviado" success, "falhou" danger, "não enviado" warning.
StatusChip forward_status_chip(core::store::ForwardStatus status);

// "compra", "mensagem", "agenda", "sistema".
std::string_view category_text(core::store::Category category);

// "valor detectado: " and the amount with two decimals and "." as the decimal
// mark, whatever the locale ("valor detectado: 42.90").
std::string amount_line(double amount);

// The words of a delivery's detail: the three skip reasons in Portuguese, any
// other detail as stored.
std::string delivery_detail_text(std::string_view detail);

// How many lines of a card a text may take: the app (or source) on the first
// row, the title, then the text (or delivery detail); a longer text is cut
// there and ends in "…".
inline constexpr std::size_t kCardTitleLines = 2;
inline constexpr std::size_t kCardTextLines = 4;

// One card of the captured-notifications list.
struct NotificationCard {
  std::string app_label;
  std::string_view category;
  StatusChip chip;
  std::string title;
  std::optional<std::string> text;    // only when not blank
  std::optional<std::string> amount;  // amount_line, when there is one
  std::string posted_at;              // local time
  friend bool operator==(const NotificationCard&, const NotificationCard&) = default;
};
NotificationCard notification_card(const core::store::TrackedNotification& row);

// One card of the deliveries list.
struct DeliveryCard {
  std::string source_app;
  StatusChip chip;
  std::string title;
  std::optional<std::string> detail;  // delivery_detail_text, when there is one
  std::string at;                     // local time
  friend bool operator==(const DeliveryCard&, const DeliveryCard&) = default;
};
DeliveryCard delivery_card(const core::store::IngestLogEntry& row);

}  // namespace j4::capture
