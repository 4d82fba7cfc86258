#include "capture/history_view.hpp"

#include <fmt/format.h>

#include "core/util/local_time.hpp"
#include "core/util/text.hpp"

namespace j4::capture {

using core::Tone;
using core::store::Category;
using core::store::ForwardStatus;

StatusChip forward_status_chip(ForwardStatus status) {
  switch (status) {
    case ForwardStatus::Sent:
      return {"enviado", Tone::Success};
    case ForwardStatus::Failed:
      return {"falhou", Tone::Danger};
    case ForwardStatus::Skipped:
      return {"não enviado", Tone::Warning};
    case ForwardStatus::Pending:
      break;
  }
  return {"pendente", Tone::Neutral};
}

std::string_view category_text(Category category) {
  switch (category) {
    case Category::Purchase:
      return "compra";
    case Category::Message:
      return "mensagem";
    case Category::Calendar:
      return "agenda";
    case Category::System:
      break;
  }
  return "sistema";
}

std::string amount_line(double amount) {
  // fmt formats in the C locale unless told otherwise: always "." here.
  return fmt::format("valor detectado: {:.2f}", amount);
}

std::string delivery_detail_text(std::string_view detail) {
  if (detail == "device_not_paired") return "dispositivo não pareado";
  if (detail == "forwarding_disabled") return "encaminhamento pausado";
  if (detail == "incomplete_config") return "configuração incompleta";
  return std::string(detail);
}

NotificationCard notification_card(const core::store::TrackedNotification& row) {
  NotificationCard card;
  card.app_label = row.app_label;
  card.category = category_text(row.category);
  card.chip = forward_status_chip(row.forward_status);
  card.title = row.title;
  if (!core::is_blank(row.text)) card.text = row.text;
  if (row.extracted_amount) card.amount = amount_line(*row.extracted_amount);
  card.posted_at = core::format_local_time(row.posted_at_ms);
  return card;
}

DeliveryCard delivery_card(const core::store::IngestLogEntry& row) {
  DeliveryCard card;
  card.source_app = row.source_app;
  card.chip = forward_status_chip(row.status);
  card.title = row.title;
  if (row.detail) card.detail = delivery_detail_text(*row.detail);
  card.at = core::format_local_time(row.at_ms);
  return card;
}

}  // namespace j4::capture
