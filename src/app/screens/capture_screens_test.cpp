// The capture screens drawn headless over a DesktopApp whose ingest thread
// is real: the System screen's card, pairing and test buttons, and the two
// history lists.

#include <gtest/gtest.h>

#include "app/capture_app_test_support.hpp"
#include "capture/capture_status.hpp"
#include "release/release_identity.hpp"

namespace j4::app {
namespace {

using namespace std::chrono_literals;
using ui::ItemKind;
using ui::Tone;
using CaptureScreensTest = testing::CaptureAppFixture;

TEST_F(CaptureScreensTest, TheCaptureCardShowsWhatTheAccessCheckAnswered) {
  const struct {
    capture::CaptureStatus status;
    const char* card;
  } cases[] = {
      {capture::CaptureStatus::active(),
       "Captura ativa — as notificações deste computador estão sendo lidas."},
      {capture::CaptureStatus::permission_needed(capture::kMonitorAccessDenied),
       "A captura precisa de uma permissão que ainda não foi concedida."},
      {capture::CaptureStatus::unavailable(capture::kSessionBusUnavailable),
       "A captura automática não está disponível neste sistema."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    int asked = 0;
    services_ = {};
    services_.env = env_.lookup();
    services_.check_access = [&] {
      ++asked;
      return c.status;
    };
    open();
    show(Screen::System);
    EXPECT_NE(ui_->find(c.card, ItemKind::Card), nullptr);
    EXPECT_NE(ui_->find("Captura do sistema", ItemKind::Header), nullptr);
    EXPECT_TRUE(ui_->shows_text(
        "Pareie na orvo-ui; o token orvo_* aparece uma única vez e fica no cofre do sistema."));
    ui_->frames(3);
    EXPECT_EQ(asked, 1);
    ui_.reset();
    app_.reset();
  }
}

TEST_F(CaptureScreensTest, SavingThePairingStoresTheTokenAndEmptiesItsFieldOnceStored) {
  open();
  show(Screen::System);
  app_->orvo_form().base_url = " " + orvo_.base_url() + "/ ";
  app_->orvo_form().space_label = "Casa";
  ASSERT_TRUE(ui_->type_into("Device ID", "desk-2"));
  ASSERT_TRUE(ui_->type_into("Token de ingestão", "orvo_novo"));
  const auto* token_field = ui_->find("Token de ingestão", ItemKind::TextField);
  ASSERT_NE(token_field, nullptr);
  EXPECT_TRUE(token_field->masked);
  EXPECT_FALSE(ui_->shows_text("orvo_novo"));
  ASSERT_TRUE(ui_->click("Encaminhamento ativo"));
  ASSERT_TRUE(ui_->click("Salvar & Ativar"));

  ASSERT_TRUE(frames_until([&] { return status_is("Pareamento salvo."); }));
  EXPECT_EQ(app_->status().tone, Tone::Success);
  EXPECT_EQ(app_->orvo_form().token, "");
  EXPECT_EQ(app_->orvo_form().base_url, " " + orvo_.base_url() + "/ ");  // kept as typed
  EXPECT_EQ(secrets_.secret("desk-2"), "orvo_novo");
  auto store = core::store::open_local_store(database());
  ASSERT_TRUE(store);
  EXPECT_EQ(core::store::load_ingest_config(*store).value(),
            (core::store::IngestConfig{orvo_.base_url() + "/", "desk-2", "Casa", true, true}));

  // The next notification is forwarded with it.
  ASSERT_TRUE(ui_->click("Testar custo"));
  ASSERT_TRUE(frames_until([&] { return status_is("Teste: HTTP 202"); }));
  EXPECT_EQ(app_->status().tone, Tone::Success);
  ASSERT_EQ(orvo_.requests().size(), 1u);
  EXPECT_EQ(orvo_.requests()[0].target, "/public/v1/notifications/ingest/desk-2");
}

TEST_F(CaptureScreensTest, AFailingCredentialStoreStopsTheSaveAndKeepsTheTypedToken) {
  open();
  show(Screen::System);
  secrets_.fail_writes = true;
  app_->orvo_form().device_id = "desk-2";
  app_->orvo_form().token = "orvo_novo";
  ASSERT_TRUE(ui_->click("Salvar & Ativar"));
  ASSERT_TRUE(frames_until(
      [&] { return status_is("não foi possível guardar o token no cofre do sistema."); }));
  EXPECT_EQ(app_->status().tone, Tone::Danger);
  EXPECT_EQ(app_->orvo_form().token, "orvo_novo");
  auto store = core::store::open_local_store(database());
  EXPECT_FALSE(core::store::load_ingest_config(*store).value().paired);
}

TEST_F(CaptureScreensTest, ADeviceIdOfAnotherEntryIsRefusedAtOnce) {
  open();
  show(Screen::System);
  app_->orvo_form().device_id = "relay-token";
  app_->orvo_form().token = "orvo_x";
  ASSERT_TRUE(ui_->click("Salvar & Ativar"));
  EXPECT_EQ(app_->status().tone, Tone::Danger);
  EXPECT_TRUE(status_is(capture::kReservedDeviceIdText));
  ui_->frames(2);
  EXPECT_EQ(secrets_.secret("relay-token"), std::nullopt);
}

TEST_F(CaptureScreensTest, UnpairingFailsWithoutTouchingTheFormAndThenSucceedsAndRebuildsIt) {
  paired_with_orvo();
  open();
  show(Screen::System);
  EXPECT_EQ(app_->orvo_form().device_id, testing::kOrvoDevice);
  app_->orvo_form().space_label = "editado";

  secrets_.fail_removes = true;
  ASSERT_TRUE(ui_->click("Desparear"));
  ASSERT_TRUE(frames_until(
      [&] { return status_is("não foi possível remover o token do cofre do sistema."); }));
  EXPECT_EQ(app_->orvo_form().space_label, "editado");
  EXPECT_EQ(secrets_.secret(testing::kOrvoDevice), testing::kOrvoToken);

  secrets_.fail_removes = false;
  ASSERT_TRUE(ui_->click("Desparear"));
  ASSERT_TRUE(frames_until([&] { return status_is("Dispositivo despareado."); }));
  EXPECT_EQ(app_->orvo_form(),
            (capture::OrvoPairingForm{release::service_api_base(release::Service::Orvo), "", "", "",
                                      false}));
  EXPECT_EQ(secrets_.secret(testing::kOrvoDevice), std::nullopt);
}

TEST_F(CaptureScreensTest, TestButtonsGoThroughThePipelineAndShowUpInBothLists) {
  open();
  show(Screen::System);
  ASSERT_TRUE(ui_->click("Testar custo"));
  ASSERT_TRUE(frames_until([&] { return status_is("Teste: device_not_paired"); }));
  EXPECT_EQ(app_->status().tone, Tone::Warning);
  ASSERT_TRUE(ui_->click("Testar mensagem"));
  ASSERT_TRUE(frames_until([&] { return app_->history().notifications.size() == 2; }));

  const auto& newest = app_->history().notifications[0];
  EXPECT_EQ(newest.title, "Zelna");
  EXPECT_EQ(newest.category, core::store::Category::System);
  const auto& purchase = app_->history().notifications[1];
  EXPECT_EQ(purchase.category, core::store::Category::Purchase);
  EXPECT_EQ(purchase.extracted_amount, 42.9);
  EXPECT_EQ(purchase.forward_status, core::store::ForwardStatus::Skipped);
  EXPECT_TRUE(orvo_.requests().empty());

  show(Screen::Notifications);
  const std::string product(release::release_identity().desktop.product_name);
  EXPECT_TRUE(ui_->shows_text("Compra aprovada"));
  EXPECT_TRUE(ui_->shows_text("R$ 42,90 no crédito"));
  EXPECT_TRUE(ui_->shows_text("valor detectado: 42.90"));
  EXPECT_TRUE(ui_->shows_text("compra"));
  EXPECT_TRUE(ui_->shows_text("sistema"));
  EXPECT_NE(ui_->find("não enviado", ItemKind::Chip), nullptr);
  EXPECT_NE(ui_->find(product, ItemKind::Label), nullptr);

  show(Screen::Deliveries);
  EXPECT_TRUE(ui_->shows_text("dispositivo não pareado"));
  EXPECT_NE(ui_->find(release::release_identity().desktop.identifier, ItemKind::Label), nullptr);
  EXPECT_NE(ui_->find("não enviado", ItemKind::Chip), nullptr);
  EXPECT_FALSE(ui_->shows_text("valor detectado"));
}

}  // namespace
}  // namespace j4::app
