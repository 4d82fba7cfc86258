// The AI Relay screen drawn headless through DesktopApp, with a fake relay
// worker the test drives over the real channels.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/desktop_app.hpp"
#include "app/desktop_app_test_support.hpp"
#include "app/relay_screen_test_support.hpp"
#include "core/util/clock.hpp"
#include "testing/headless_ui.hpp"

namespace j4::app {
namespace {

using ui::ItemKind;
using ui::Tone;

class RelayScreenTest : public testing::DesktopAppFixture {
 protected:
  void open() {
    services_.relay = [this](const std::filesystem::path&) -> core::Result<relay::RelayRuntime> {
      auto [ui, worker] = relay::RelayRuntime::make_channels();
      worker_.emplace(std::move(worker));
      return relay::RelayRuntime(std::move(ui.commands), std::move(ui.messages), core::Thread());
    };
    app_ = create();
    ASSERT_TRUE(app_ && worker_);
    ui_.emplace([this] { app_->draw(frame_); }, testing::relay_screen_window());
    app_->select_screen(Screen::AiRelay);
    ui_->frame();
  }

  // The worker sends `state`; the next frame's logic takes it.
  void publish(relay::RelayUiState state) {
    worker_->messages.send(
        relay::relay_message::State{std::make_unique<relay::RelayUiState>(std::move(state))});
    step();
  }
  void notify(relay::RelayNotice notice) {
    worker_->messages.send(relay::relay_message::Notice{std::move(notice)});
    step();
  }
  void step() {
    app_->logic(frame_);
    ui_->frame();
  }

  // The commands the worker was sent since the last call.
  std::vector<relay::RelayCommand> commands() {
    std::vector<relay::RelayCommand> out;
    while (auto message = worker_->commands.try_recv()) {
      out.push_back(std::move(std::get<relay::RelayCommand>(*message)));
    }
    return out;
  }

  bool enabled(std::string_view text) {
    const auto* item = ui_->find(text);
    EXPECT_NE(item, nullptr) << text;
    return item != nullptr && item->enabled;
  }

  static relay::RelayUiState paired(bool lend, std::optional<relay::RelayStatus> status) {
    relay::RelayUiState state;
    state.bridge.relay_url = "https://relay.test";
    state.bridge.bridge_name = "Sala";
    state.bridge.machine_name = "Mesa";
    state.bridge.ollama_pinned_url = "http://127.0.0.1:11500";
    state.bridge.lend = lend;
    state.bridge.paired = true;
    state.has_credential = true;
    state.status = std::move(status);
    return state;
  }

  static relay::RelayStatus fresh_status() {
    relay::RelayStatus status;
    status.relay_url = "https://relay.test";
    status.ollama_url = "http://127.0.0.1:11500";
    status.ollama_source = relay::OllamaSource::Pinned;
    status.connected = true;
    status.last_heartbeat_ok_ms = core::now_unix_ms();
    status.installed_models = {{"llama3:8b", relay::ModelStatus::Ready, 4661224676},
                               {"tiny", relay::ModelStatus::Ready, std::nullopt}};
    return status;
  }

  std::optional<relay::RelayWorkerChannels> worker_;
  std::unique_ptr<DesktopApp> app_;
  std::optional<j4::testing::HeadlessUi> ui_;
};

TEST_F(RelayScreenTest, ALendingBridgeShowsItsChipFactsAndModels) {
  open();
  publish(paired(true, fresh_status()));
  EXPECT_NE(ui_->find("emprestando esta máquina", ItemKind::Chip), nullptr);
  for (const char* text : {"Relay: relay.test", "Ponte no console: Sala",
                           "Ollama: http://127.0.0.1:11500 — fixado por você", "llama3:8b",
                           "4.7 GB", "tiny", "Trabalhos: 0 entregues · 0 com falha"}) {
    EXPECT_TRUE(ui_->shows_text(text)) << text;
  }
  EXPECT_NE(ui_->find("Modelos instalados", ItemKind::Header), nullptr);
  EXPECT_NE(ui_->find("Salvar configuração", ItemKind::Button), nullptr);
  EXPECT_NE(ui_->find("Desparear", ItemKind::Button), nullptr);
}

TEST_F(RelayScreenTest, LongTextsOfTheRelayAreCutToTheirLines) {
  open();
  relay::RelayStatus status = fresh_status();
  status.ollama_source = relay::OllamaSource::RejectedSynced;
  status.ollama_url = "http://localhost:11434";
  status.rejected_synced_url = "http://10.0.0.5/" + std::string(4'000'000, 'a');
  status.current_job =
      relay::CurrentJob{"j1", std::string(3'000'000, 'k'), std::string(3'000'000, 'm'), 0};
  status.last_job = relay::LastJob{"j0", std::string(3'000'000, 'k'), std::string(3'000'000, 'm'),
                                   5, std::nullopt};
  publish(paired(true, status));
  std::size_t address_lines = 0, job_lines = 0;
  for (const auto& run : ui_->text_runs()) {
    if (run.text.find("aaaa") != std::string::npos) ++address_lines;
    if (run.text.find("kkkk") != std::string::npos || run.text.find("mmmm") != std::string::npos)
      ++job_lines;
  }
  EXPECT_GE(address_lines, 1u);
  EXPECT_LE(address_lines, 6u);
  EXPECT_GE(job_lines, 2u);
  EXPECT_LE(job_lines, 6u);  // three lines for each of the two job lines
  EXPECT_LT(ui_->visible_text().size(), 30'000u);
  EXPECT_TRUE(ui_->shows_text("Pedido pelo Space: http://10.0.0.")) << ui_->visible_text();
}

TEST_F(RelayScreenTest, APinnedAddressIsShownWithoutItsPassword) {
  open();
  relay::RelayStatus status = fresh_status();
  status.ollama_url = "http://user:segredo@127.0.0.1:11500";
  publish(paired(true, status));
  EXPECT_TRUE(ui_->shows_text("Ollama: http://127.0.0.1:11500 — fixado por você"));
  EXPECT_EQ(ui_->visible_text().find("segredo"), std::string::npos);
}

TEST_F(RelayScreenTest, EachModelIsOneRowWithItsSizeAfterTheName) {
  open();
  publish(paired(true, fresh_status()));
  const auto* name = ui_->find("llama3:8b", ItemKind::Label);
  const auto* size = ui_->find("4.7 GB", ItemKind::Label);
  const auto* next = ui_->find("tiny", ItemKind::Label);
  ASSERT_TRUE(name && size && next);
  const auto runs = ui_->text_runs();
  const auto name_run = std::find_if(
      runs.begin(), runs.end(), [](const auto& run) { return run.text.starts_with("llama3:8b"); });
  ASSERT_NE(name_run, runs.end()) << ui_->visible_text();
  EXPECT_EQ(name_run->style, ui::TextStyle::Strong);
  EXPECT_EQ(size->min.y, name->min.y);  // the same row
  EXPECT_GT(size->min.x, name->max.x);
  EXPECT_GE(next->min.y, std::max(name->max.y, size->max.y));  // the next model below
}

TEST_F(RelayScreenTest, APairedBridgeNotLentHasNoModelsCardAndNoExplanation) {
  open();
  publish(paired(false, std::nullopt));
  EXPECT_NE(ui_->find("pareada, sem emprestar", ItemKind::Chip), nullptr);
  EXPECT_EQ(ui_->find("Modelos instalados", ItemKind::Header), nullptr);
  for (const auto& item : ui_->items()) EXPECT_NE(item.kind, ItemKind::Card) << item.text;
}

TEST_F(RelayScreenTest, TheFirstStateFillsTheFormAndLaterOnesLeaveWhatWasTyped) {
  open();
  EXPECT_EQ(app_->relay_form(), relay::blank_relay_pairing_form());
  publish(paired(false, std::nullopt));
  EXPECT_EQ(app_->relay_form(), (relay::RelayPairingForm{"https://relay.test", "Mesa", "",
                                                         "http://127.0.0.1:11500", false}));
  EXPECT_TRUE(app_->relay_form_filled());
  ASSERT_TRUE(testing::replace_field_text(*ui_, "Nome desta máquina (opcional)", "Notebook"));
  auto other = paired(true, std::nullopt);
  other.bridge.machine_name = "Servidor";
  publish(other);
  EXPECT_EQ(app_->relay_form().machine_name, "Notebook");
  EXPECT_EQ(app_->relay_state()->bridge.machine_name, "Servidor");
}

TEST_F(RelayScreenTest, PairTakesTheCodeAndDisablesTheFormUntilTheNotice) {
  open();
  publish(relay::RelayUiState{});
  ASSERT_TRUE(testing::replace_field_text(*ui_, "URL do Relay", "https://relay.test"));
  ASSERT_TRUE(testing::replace_field_text(*ui_, "Código de pareamento", "J4-RELAY-XYZ"));
  EXPECT_TRUE(ui_->find("Código de pareamento", ItemKind::TextField)->masked);
  EXPECT_FALSE(ui_->shows_text("J4-RELAY-XYZ"));
  ASSERT_TRUE(ui_->click("Parear"));

  EXPECT_EQ(app_->relay_form().pairing_code, "");
  EXPECT_TRUE(app_->relay_command_pending());
  EXPECT_TRUE(ui_->shows_text("Falando com o Relay…"));
  EXPECT_FALSE(enabled("Parear"));
  EXPECT_FALSE(enabled("Emprestar esta máquina"));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* pair = std::get_if<relay::relay_command::Pair>(&sent[0]);
  ASSERT_TRUE(pair && pair->request);
  EXPECT_EQ(*pair->request,
            (relay::PairRequest{"https://relay.test", "", "J4-RELAY-XYZ", "", false}));

  ASSERT_TRUE(ui_->click("Parear"));  // disabled: nothing more goes out
  EXPECT_TRUE(commands().empty());

  notify(relay::relay_notice::Problem{relay::RelayProblem::CodeRejected});
  EXPECT_FALSE(app_->relay_command_pending());
  EXPECT_TRUE(enabled("Parear"));
  EXPECT_FALSE(ui_->shows_text("Falando com o Relay…"));
  EXPECT_EQ(app_->status().tone, Tone::Danger);
  EXPECT_TRUE(ui_->shows_text("Código de pareamento inválido, vencido ou de outro ambiente."));
}

TEST_F(RelayScreenTest, LendIsSavedAtOnceOnlyWhileTheBridgeIsPaired) {
  open();
  publish(relay::RelayUiState{});
  ASSERT_TRUE(ui_->click("Emprestar esta máquina"));
  EXPECT_TRUE(app_->relay_form().lend);
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(app_->relay_command_pending());

  publish(paired(true, std::nullopt));
  ASSERT_TRUE(ui_->click("Emprestar esta máquina"));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* save = std::get_if<relay::relay_command::SaveConfig>(&sent[0]);
  ASSERT_TRUE(save);
  EXPECT_FALSE(save->lend);
  EXPECT_EQ(save->ollama_pinned_url, "");  // the form was filled before, while unpaired
  EXPECT_TRUE(app_->relay_command_pending());
}

TEST_F(RelayScreenTest, ACredentialOutOfReachOffersARetryThatLeavesTheFormFree) {
  open();
  auto state = paired(true, std::nullopt);
  state.has_credential = false;
  publish(state);
  EXPECT_NE(ui_->find("credencial fora de alcance", ItemKind::Chip), nullptr);
  ASSERT_TRUE(ui_->click("Tentar de novo"));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<relay::relay_command::Retry>(sent[0]));
  EXPECT_FALSE(app_->relay_command_pending());

  state.store_unavailable = true;
  publish(state);
  EXPECT_NE(ui_->find("sem cofre do sistema", ItemKind::Chip), nullptr);
  EXPECT_EQ(ui_->find("Tentar de novo"), nullptr);
}

TEST_F(RelayScreenTest, UnpairSendsItsCommandAndTheNoticeBlanksTheForm) {
  open();
  publish(paired(true, fresh_status()));
  ASSERT_TRUE(ui_->click("Desparear"));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<relay::relay_command::Unpair>(sent[0]));
  publish(relay::RelayUiState{});
  notify(relay::relay_notice::Unpaired{});
  EXPECT_EQ(app_->relay_form(), relay::blank_relay_pairing_form());
  EXPECT_NE(ui_->find("não pareada", ItemKind::Chip), nullptr);
  EXPECT_EQ(ui_->find("Desparear"), nullptr);
  EXPECT_EQ(app_->status().tone, Tone::Success);
}

}  // namespace
}  // namespace j4::app
