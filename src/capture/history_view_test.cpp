/*
 * Checks the history screen's text helpers. These are the status chips with their tones, the
 * category labels, the delivery details turned into screen words, the detected-amount line, and
 * the notification and delivery cards built from store rows.
 */
#include "capture/history_view.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace j4::capture {
namespace {

using core::Tone;
using core::store::Category;
using core::store::ForwardStatus;

TEST(HistoryViewTest, ChipsCategoriesAndDetailsInTheScreensWords) {
  // Each forward status maps to one chip that pairs the screen's word with a tone. Of these four
  // statuses, only Skipped gets Warning.
  EXPECT_EQ(forward_status_chip(ForwardStatus::Pending), (StatusChip{"pendente", Tone::Neutral}));
  EXPECT_EQ(forward_status_chip(ForwardStatus::Sent), (StatusChip{"enviado", Tone::Success}));
  EXPECT_EQ(forward_status_chip(ForwardStatus::Failed), (StatusChip{"falhou", Tone::Danger}));
  EXPECT_EQ(forward_status_chip(ForwardStatus::Skipped),
            (StatusChip{"não enviado", Tone::Warning}));
  EXPECT_EQ(category_text(Category::Purchase), "compra");
  EXPECT_EQ(category_text(Category::Message), "mensagem");
  EXPECT_EQ(category_text(Category::Calendar), "agenda");
  EXPECT_EQ(category_text(Category::System), "sistema");
  // The three skip reason codes that the pipeline records as details get screen words. A detail
  // that is none of them, like the HTTP reply below, comes back unchanged.
  EXPECT_EQ(delivery_detail_text("device_not_paired"), "dispositivo não pareado");
  EXPECT_EQ(delivery_detail_text("forwarding_disabled"), "encaminhamento pausado");
  EXPECT_EQ(delivery_detail_text("incomplete_config"), "configuração incompleta");
  EXPECT_EQ(delivery_detail_text("HTTP 401 {\"error\":\"x\"}"), "HTTP 401 {\"error\":\"x\"}");
}

TEST(HistoryViewTest, TheAmountHasTwoDecimalsAndAFullStopWhateverTheLocale) {
  // Calling setlocale with nullptr only queries the current numeric locale. It is copied into a
  // string because a later setlocale call may overwrite the returned buffer, and it is restored at
  // the end so that other tests keep their locale.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  const std::string restore = saved != nullptr ? saved : "C";
  // A locale with a decimal comma, where one is installed.
  std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
  EXPECT_EQ(amount_line(42.9), "valor detectado: 42.90");
  // Shows that the amount is rounded to two places: 1234.565 comes out as 1234.57.
  EXPECT_EQ(amount_line(1234.565), "valor detectado: 1234.57");
  EXPECT_EQ(amount_line(0), "valor detectado: 0.00");
  std::setlocale(LC_NUMERIC, restore.c_str());
}

TEST(HistoryViewTest, CardsLeaveOutABlankTextAMissingAmountAndAMissingDetail) {
  core::store::TrackedNotification row;
  row.app_label = "Banco";
  row.title = "Compra";
  // Text made only of white space counts as blank, so the card has no text. With no extracted
  // amount set, it has no amount line either.
  row.text = " \n";
  row.category = Category::Purchase;
  row.forward_status = ForwardStatus::Skipped;
  auto card = notification_card(row);
  EXPECT_EQ(card.category, "compra");
  EXPECT_EQ(card.chip.text, "não enviado");
  EXPECT_FALSE(card.text);
  EXPECT_FALSE(card.amount);
  row.text = "R$ 42,90";
  row.extracted_amount = 42.9;
  card = notification_card(row);
  EXPECT_EQ(card.text, "R$ 42,90");
  EXPECT_EQ(card.amount, "valor detectado: 42.90");

  core::store::IngestLogEntry entry;
  entry.source_app = "org.banco.App";
  entry.status = ForwardStatus::Skipped;
  // An entry without a detail gives a card without one. A code detail is shown in the screen's
  // words, and the source app is kept as it is.
  EXPECT_FALSE(delivery_card(entry).detail);
  entry.detail = "forwarding_disabled";
  EXPECT_EQ(delivery_card(entry).detail, "encaminhamento pausado");
  EXPECT_EQ(delivery_card(entry).source_app, "org.banco.App");
}

}  // namespace
}  // namespace j4::capture
