// The captured-notifications and deliveries lists drawn headless: what each
// card shows, in which text style.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens/deliveries_screen.hpp"
#include "app/screens/notifications_screen.hpp"
#include "capture/history_view.hpp"
#include "testing/headless_ui.hpp"

namespace j4::app {
namespace {

using capture::kCardTextLines;
using capture::kCardTitleLines;
using core::store::Category;
using core::store::ForwardStatus;
using core::store::IngestLogEntry;
using core::store::TrackedNotification;
using j4::testing::HeadlessUi;
using j4::testing::UiTextRun;
using ui::TextStyle;

// A purchase notification whose label, title and text vary by case. It has the Sent status, whose
// chip the long-row test finds by its text.
TrackedNotification notification_row(std::string label, std::string title, std::string text) {
  return {7,
          "org.banco.App",
          std::move(label),
          std::move(title),
          std::move(text),
          Category::Purchase,
          1709967900123,
          42.9,
          ForwardStatus::Sent};
}

// A failed delivery attempt with the given source, title and detail.
IngestLogEntry delivery_row(std::string source_app, std::string title, std::string detail) {
  return {3,
          std::move(source_app),
          std::move(title),
          1709967900123,
          ForwardStatus::Failed,
          std::move(detail)};
}

// Returns the first text run, in drawing order, that begins with start, or null when none does.
const UiTextRun* run_starting(const HeadlessUi& ui, std::string_view start) {
  for (const auto& run : ui.text_runs()) {
    if (run.text.starts_with(start)) return &run;
  }
  return nullptr;
}

TEST(HistoryScreensTest, TheFirstRowOfACardNamesTheAppInStrongText) {
  HeadlessUi notifications([] {
    captured_notifications_screen({notification_row("Meu Banco", "Compra aprovada", "R$ 42,90")});
  });
  notifications.frame();
  const auto* label = run_starting(notifications, "Meu Banco");
  ASSERT_NE(label, nullptr) << notifications.visible_text();
  EXPECT_EQ(label->style, TextStyle::Strong);
  const auto* title = run_starting(notifications, "Compra aprovada");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->style, TextStyle::Body);

  HeadlessUi deliveries(
      [] { deliveries_screen({delivery_row("org.banco.App", "Compra aprovada", "HTTP 500")}); });
  deliveries.frame();
  const auto* source = run_starting(deliveries, "org.banco.App");
  ASSERT_NE(source, nullptr) << deliveries.visible_text();
  EXPECT_EQ(source->style, TextStyle::Strong);
}

// Joins times copies of word with single blanks. For example, ("ab", 3) gives "ab ab ab", and zero
// times gives an empty string.
std::string repeated(std::string_view word, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0) out += ' ';
    out += word;
  }
  return out;
}

// The drawn lines that hold `word` (each field of the cards below has a word
// of its own).
std::vector<std::string> lines_with(const HeadlessUi& ui, std::string_view word) {
  std::vector<std::string> lines;
  for (const auto& run : ui.text_runs()) {
    if (run.text.find(word) != std::string::npos) lines.push_back(run.text);
  }
  return lines;
}

TEST(HistoryScreensTest, ALongRowIsCutToAFewLinesThatEndInAnEllipsis) {
  // Each field is written with a mark of its own, which finds its lines.
  const struct {
    const char* name;
    std::string label, title, text;
    std::size_t title_lines, text_lines;
    bool label_cut, cut;
  } cases[] = {
      {"short", "Banco", "Compra", "palavra", 1, 1, false, false},
      {"long, with blanks", repeated("Banco", 400), repeated("Compra", 400),
       repeated("palavra", 400), kCardTitleLines, kCardTextLines, true, true},
      {"a megabyte", repeated("Banco", 200000), repeated("Compra", 200000),
       repeated("palavra", 200000), kCardTitleLines, kCardTextLines, true, true},
      // One word wider than the card is cut anywhere; a history text longer
      // than the histories hold already ends in "…".
      {"one long word", std::string(2000, 'B'), std::string(2000, 'C'),
       std::string(2000, 'Q') + "…", kCardTitleLines, kCardTextLines, true, true},
      {"many lines", "Banco", "Compra\nCompra\nCompra",
       "palavra\npalavra\npalavra\npalavra\npalavra", kCardTitleLines, kCardTextLines, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector rows{notification_row(c.label, c.title, c.text)};
    HeadlessUi ui([&] { captured_notifications_screen(rows); });
    ui.frame();
    // The three fields of each case begin differently (Ban/Com/pal, or runs of B/C/Q), so their
    // first three characters pick out one field's lines.
    const auto labels = lines_with(ui, c.label.substr(0, 3));
    const auto titles = lines_with(ui, c.title.substr(0, 3));
    const auto texts = lines_with(ui, c.text.substr(0, 3));
    // The label always takes exactly one line, even when it is long, because the head row fits it
    // to one.
    ASSERT_EQ(labels.size(), 1u) << ui.visible_text();
    ASSERT_EQ(titles.size(), c.title_lines) << ui.visible_text();
    ASSERT_EQ(texts.size(), c.text_lines) << ui.visible_text();
    // The label is searched for the ellipsis anywhere, since the chip line may hold more than the
    // label.
    EXPECT_EQ(labels.back().find("…") != std::string::npos, c.label_cut);
    EXPECT_EQ(titles.back().ends_with("…"), c.cut);
    EXPECT_EQ(texts.back().ends_with("…"), c.cut);
    // Cutting keeps the start of the title, so the first drawn line is a prefix of it.
    EXPECT_TRUE(c.title.starts_with(titles.front()));
    // Even the megabyte case draws fewer than 4000 characters in all.
    EXPECT_LT(ui.visible_text().size(), 4000u);
    // The chip still ends the label's row, inside the card.
    const auto* chip = ui.find("enviado", ui::ItemKind::Chip);
    ASSERT_NE(chip, nullptr);
    EXPECT_LE(chip->max.x, 980.0f);
    const auto* label = run_starting(ui, labels.front());
    ASSERT_NE(label, nullptr);
    // Left of the chip and overlapping it in height, so the label and the chip share one row.
    EXPECT_LT(label->max.x, chip->min.x);
    EXPECT_LT(chip->min.y, label->max.y);
    EXPECT_GT(chip->max.y, label->min.y);
  }

  // The deliveries screen keeps the same limits. The source takes one line, the title
  // kCardTitleLines and the detail kCardTextLines, the last of which ends in an ellipsis.
  const std::vector deliveries{delivery_row(repeated("fonte", 400), repeated("Compra", 400),
                                            repeated("HTTP 500 corpo", 400))};
  HeadlessUi ui([&] { deliveries_screen(deliveries); });
  ui.frame();
  EXPECT_EQ(lines_with(ui, "fonte").size(), 1u);
  EXPECT_EQ(lines_with(ui, "Compra").size(), kCardTitleLines);
  const auto details = lines_with(ui, "corpo");
  ASSERT_EQ(details.size(), kCardTextLines);
  EXPECT_TRUE(details.back().ends_with("…"));
}

}  // namespace
}  // namespace j4::app
