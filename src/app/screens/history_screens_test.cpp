// The captured-notifications and deliveries lists drawn headless: what each
// card shows, in which text style.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens/deliveries_screen.hpp"
#include "app/screens/notifications_screen.hpp"
#include "testing/headless_ui.hpp"

namespace j4::app {
namespace {

using core::store::Category;
using core::store::ForwardStatus;
using core::store::IngestLogEntry;
using core::store::TrackedNotification;
using j4::testing::HeadlessUi;
using j4::testing::UiTextRun;
using theme::TextStyle;

TrackedNotification notification(std::string label, std::string title, std::string text) {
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

IngestLogEntry delivery(std::string source_app, std::string title, std::string detail) {
  return {3,
          std::move(source_app),
          std::move(title),
          1709967900123,
          ForwardStatus::Failed,
          std::move(detail)};
}

const UiTextRun* run_starting(const HeadlessUi& ui, std::string_view start) {
  for (const auto& run : ui.text_runs()) {
    if (run.text.starts_with(start)) return &run;
  }
  return nullptr;
}

TEST(HistoryScreensTest, TheFirstRowOfACardNamesTheAppInStrongText) {
  HeadlessUi notifications([] {
    draw_notifications_screen({notification("Meu Banco", "Compra aprovada", "R$ 42,90")});
  });
  notifications.frame();
  const auto* label = run_starting(notifications, "Meu Banco");
  ASSERT_NE(label, nullptr) << notifications.visible_text();
  EXPECT_EQ(label->style, TextStyle::Strong);
  const auto* title = run_starting(notifications, "Compra aprovada");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->style, TextStyle::Body);

  HeadlessUi deliveries(
      [] { draw_deliveries_screen({delivery("org.banco.App", "Compra aprovada", "HTTP 500")}); });
  deliveries.frame();
  const auto* source = run_starting(deliveries, "org.banco.App");
  ASSERT_NE(source, nullptr) << deliveries.visible_text();
  EXPECT_EQ(source->style, TextStyle::Strong);
}

}  // namespace
}  // namespace j4::app
