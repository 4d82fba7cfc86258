// The desktop window drawn headless: navigation clicks, the status line and
// the cards of screens whose workers are not running.

#include <gtest/gtest.h>

#include "app/desktop_app.hpp"
#include "app/desktop_app_test_support.hpp"
#include "app/diagnostics_export.hpp"
#include "app/status_line_view.hpp"
#include "app/ui_text.hpp"
#include "capture/local_history.hpp"
#include "core/store/store_test_support.hpp"
#include "testing/headless_ui.hpp"

namespace j4::app {
namespace {

using ui::ItemKind;
using ui::Tone;

class ShellViewTest : public testing::DesktopAppFixture {
 protected:
  void open() {
    app_ = create();
    ASSERT_TRUE(app_);
    // The app draws its own panels and applies the theme itself.
    j4::testing::HeadlessUiOptions options;
    options.host_window = false;
    options.apply_theme = false;
    ui_.emplace([this] { app_->draw(frame_); }, options);
    ui_->frame();
  }

  void click_nav(Screen screen) { ASSERT_TRUE(ui_->click(nav_label(screen))) << nav_label(screen); }

  std::unique_ptr<DesktopApp> app_;
  std::optional<j4::testing::HeadlessUi> ui_;
};

TEST_F(ShellViewTest, NavigationButtonsSelectScreensAndSendTheLinkState) {
  with_mesh_worker();
  open();
  ASSERT_TRUE(mesh_worker_);
  for (Screen screen : kScreens) {
    const auto* button = ui_->find(nav_label(screen), ItemKind::Selectable);
    ASSERT_NE(button, nullptr) << nav_label(screen);
    EXPECT_EQ(button->selected, screen == Screen::Account);
  }

  click_nav(Screen::Mesh);
  EXPECT_EQ(app_->screen(), Screen::Mesh);
  EXPECT_TRUE(ui_->find(nav_label(Screen::Mesh), ItemKind::Selectable)->selected);
  click_nav(Screen::Mesh);
  click_nav(Screen::AiRelay);
  click_nav(Screen::Account);
  EXPECT_EQ(app_->screen(), Screen::Account);
  EXPECT_EQ(testing::link_states_sent(mesh_worker_->commands),
            (std::vector<core::mesh_worker::MeshLinkState>{
                core::mesh_worker::MeshLinkState::Foreground,
                core::mesh_worker::MeshLinkState::Foreground,
                core::mesh_worker::MeshLinkState::Background,
                core::mesh_worker::MeshLinkState::Background}));
}

TEST_F(ShellViewTest, TheStatusLineShowsOnScreensZeroToFiveAndItsCrossClearsIt) {
  open();
  set_status(app_->status(), Tone::Success, "Pareamento da malha enviado ao serviço.");
  for (Screen screen : kScreens) {
    SCOPED_TRACE(static_cast<int>(screen));
    click_nav(screen);
    ui_->frame();
    // Screens 1 to 5 show it above their content with its cross; the Account
    // screen draws it itself, below its account block, as a card without one.
    EXPECT_EQ(ui_->shows_text("Pareamento da malha enviado ao serviço."),
              shows_status_line(screen) || screen == Screen::Account);
    EXPECT_EQ(ui_->find(kDismissLabel, ItemKind::Button) != nullptr, shows_status_line(screen));
  }

  click_nav(Screen::Deliveries);
  ASSERT_TRUE(ui_->click(kDismissLabel));
  EXPECT_FALSE(app_->status().text);
  EXPECT_EQ(app_->status().tone, Tone::Success);
  EXPECT_FALSE(ui_->shows_text("Pareamento da malha enviado ao serviço."));
  EXPECT_EQ(ui_->find(kDismissLabel), nullptr);
}

TEST_F(ShellViewTest, ScreensWithoutTheirWorkerShowTheNotRunningCards) {
  open();
  const struct {
    Screen screen;
    const char* header;
    const char* card;
  } cases[] = {
      {Screen::Mesh, "J4 Mesh", "O laço da malha não está rodando neste processo."},
      {Screen::AiRelay, "J4 AI Relay", "O laço da ponte não está rodando neste processo."},
      {Screen::Notifications, "Notificações capturadas", "Nada capturado ainda."},
      {Screen::Deliveries, "Envios recentes", "Nenhuma tentativa de envio ainda."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    click_nav(c.screen);
    EXPECT_NE(ui_->find(c.header, ItemKind::Header), nullptr);
    EXPECT_NE(ui_->find(c.card, ItemKind::Card), nullptr);
  }
  click_nav(Screen::Mesh);
  EXPECT_TRUE(ui_->shows_text("Malha entre os aparelhos do dono."));
}

// Fills both histories with rows "Aviso 1" ... and "Envio 1" ..., the highest
// number newest, so that each list is far taller than the window.
void fill_histories(const std::filesystem::path& database) {
  auto store = core::store::open_local_store(database);
  ASSERT_TRUE(store) << store.error().display();
  core::store::testing::must_exec(
      store->connection(),
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(capture::kHistoryRowLimit) +
          ") "
          "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
          "posted_at_ms, extracted_amount, forward_status) "
          "SELECT 'app', 'App', 'Aviso ' || i, '', 'SYSTEM', i, NULL, 'SENT' FROM n; "
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(capture::kHistoryRowLimit) +
          ") "
          "INSERT INTO ingest_logs (source_app, title, at_ms, status) "
          "SELECT 'app', 'Envio ' || i, i, 'SENT' FROM n;");
}

TEST_F(ShellViewTest, EachScreenKeepsItsOwnScrollPosition) {
  fill_histories(database());
  open();
  const std::string newest_notification = "Aviso " + std::to_string(capture::kHistoryRowLimit);
  const std::string newest_delivery = "Envio " + std::to_string(capture::kHistoryRowLimit);
  auto top_of = [&](const std::string& row) {
    const auto* item = ui_->find(row, ItemKind::Label);
    EXPECT_NE(item, nullptr) << row;
    return item != nullptr ? item->min.y : -1.0f;
  };

  click_nav(Screen::Deliveries);
  const float delivery_top = top_of(newest_delivery);
  click_nav(Screen::Notifications);
  const float notification_top = top_of(newest_notification);
  const auto* first_row = ui_->find(newest_notification, ItemKind::Label);
  ASSERT_NE(first_row, nullptr);
  ui_->scroll_at(first_row->center(), 10);
  const float scrolled_top = top_of(newest_notification);
  ASSERT_LT(scrolled_top, notification_top - 100) << "the list did not scroll";

  click_nav(Screen::Deliveries);
  EXPECT_EQ(top_of(newest_delivery), delivery_top) << "the deliveries list opened scrolled";
  click_nav(Screen::Notifications);
  EXPECT_EQ(top_of(newest_notification), scrolled_top) << "the notifications list lost its place";
}

TEST_F(ShellViewTest, ANewerPublishedVersionShowsOnTheNextFrame) {
  auto [update_tx, update_rx] = core::make_channel<std::string>();
  services_.update_check = [rx = std::make_shared<core::Receiver<std::string>>(
                                std::move(update_rx))]() mutable { return std::move(*rx); };
  open();
  click_nav(Screen::System);
  update_tx.send("7.0.0");
  ui_->frame();
  ASSERT_TRUE(app_->status().text);
  EXPECT_TRUE(ui_->shows_text("(7.0.0)"));
}

TEST_F(ShellViewTest, TheSystemScreenExportsDiagnosticsAndOpensTheFolderWithTheAppsOpener) {
  std::vector<std::string> opened;
  services_.open_external = [&](std::string_view target) -> core::Status {
    opened.emplace_back(target);
    return {};
  };
  open();
  click_nav(Screen::System);
  ASSERT_TRUE(ui_->click(ui_text(UiTextKey::ExportDiagnostics)));
  const auto data = release::app_data_dir(env_.lookup()).value();
  EXPECT_TRUE(std::filesystem::exists(data / kDiagnosticsFileName));
  EXPECT_EQ(opened, std::vector<std::string>{data.string()});
  EXPECT_TRUE(ui_->shows_text(ui_text(UiTextKey::DiagnosticsExported)));
  EXPECT_EQ(app_->diagnostics().export_succeeded, true);
}

}  // namespace
}  // namespace j4::app
