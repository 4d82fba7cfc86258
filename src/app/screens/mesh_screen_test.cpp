// The Mesh screen drawn headless through DesktopApp, with a fake mesh worker
// that the test drives through the worker's channels.

#include <gtest/gtest.h>

#include "app/mesh_screen_test_support.hpp"
#include "core/mesh/mesh_error.hpp"
#include "core/util/clock.hpp"
#include "peer/mesh_screen_view.hpp"
#include "release/release_identity.hpp"
#include "testing/peer_credential.hpp"
#include "testing/recording_logger.hpp"
#include "ui/frames.hpp"
#include "ui/palette.hpp"

namespace j4::app {
namespace {

namespace mw = core::mesh_worker;
namespace cmd = core::mesh_worker::mesh_command;
namespace mesh_text = peer::mesh_text;
using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::IsolationProfile;
using core::mesh::MeshErrorCode;
using ui::ItemKind;
using ui::Tone;

// The message an error code is shown with, as a std::string so tests can build the screen's
// composed lines around it.
std::string message(MeshErrorCode code) {
  return std::string(core::mesh::mesh_error_message(code));
}

class MeshScreenTest : public testing::MeshScreenFixture {
 protected:
  // Every test starts on the Mesh screen with a fake worker, no status and no pending command. The
  // ASSERT stops SetUp when no worker was made.
  void SetUp() override {
    with_mesh_worker();
    open();
    ASSERT_TRUE(mesh_worker_);
    show_mesh();
    (void)mesh_worker_->commands.try_recv();  // the link state of the click
  }

  // A paired, active, open-profile peer with a credential and a 60000 ms (one minute) sync
  // interval. The direct link is unavailable and the clipboard probes as available. The peer id
  // can vary so that successive statuses can be told apart.
  static std::unique_ptr<mw::MeshStatus> paired(std::string peer_id = "peer-7") {
    auto status = std::make_unique<mw::MeshStatus>();
    status->peer.base_url = "https://mesh.test";
    status->peer.peer_id = std::move(peer_id);
    status->peer.label = "Desk";
    status->peer.space_label = "Home";
    status->peer.profile = IsolationProfile::Open;
    status->peer.active = true;
    status->peer.paired = true;
    status->has_credential = true;
    status->sync_interval_ms = 60000;
    status->direct_link_status = "direct_link_unavailable";
    status->clipboard = {mw::ClipboardProbeKind::Available, {}};
    return status;
  }

  void publish(std::unique_ptr<mw::MeshStatus> status) {
    mesh_worker_->events.send(mw::mesh_event::Status{std::move(status)});
    ui_->frame();  // the logic step takes it
    ui_->frame();  // and the next frame draws it
  }

  // Drains every command sent so far, in order, so a second call right after returns none.
  std::vector<mw::MeshCommand> commands() {
    std::vector<mw::MeshCommand> out;
    while (auto command = mesh_worker_->commands.try_recv()) out.push_back(std::move(*command));
    return out;
  }
};

// With no status, mesh_screen returns at once, and the not-running card stands in for all six
// sections.
TEST_F(MeshScreenTest, WithoutAStatusOnlyTheNotRunningCardShows) {
  EXPECT_NE(ui_->find(mesh_text::kTitle, ItemKind::Header), nullptr);
  EXPECT_TRUE(ui_->shows_text(mesh_text::kNotRunningSubtitle));
  EXPECT_NE(ui_->find(mesh_text::kNotRunning, ItemKind::Card), nullptr);
  EXPECT_EQ(ui_->find(mesh_text::kGrantsTitle, ItemKind::Header), nullptr);
  EXPECT_EQ(ui_->find(mesh_text::kSaveButton), nullptr);
}

TEST_F(MeshScreenTest, AStatusShowsTheSixSections) {
  publish(paired());
  for (auto title :
       {mesh_text::kTitle, mesh_text::kGrantsTitle, mesh_text::kClipboardTitle,
        mesh_text::kDevicesTitle, mesh_text::kPairTitle, mesh_text::kUndeliveredTitle}) {
    EXPECT_NE(ui_->find(title, ItemKind::Header), nullptr) << title;
  }
  // The chip, the peer line and the no-policy line come from the paired status's overview. With no
  // policy there are no grants, hence the no-grants card.
  EXPECT_NE(ui_->find("pareado e ativo", ItemKind::Chip), nullptr);
  EXPECT_TRUE(ui_->shows_text("Peer: peer-7"));
  EXPECT_TRUE(ui_->shows_text("Sem política — nada é permitido."));
  EXPECT_NE(ui_->find("Nenhuma concessão: nada entra e nada sai por aqui.", ItemKind::Card),
            nullptr);
  EXPECT_NE(ui_->find("Área de transferência compartilhável nesta sessão.", ItemKind::Card),
            nullptr);
  EXPECT_NE(ui_->find(message(MeshErrorCode::DirectLinkUnavailable), ItemKind::Card), nullptr);
  EXPECT_EQ(ui_->find(mesh_text::kNotRunning), nullptr);
  EXPECT_TRUE(ui_->find(mesh_text::kCredentialField, ItemKind::TextField)->masked);
}

TEST_F(MeshScreenTest, AnExpiredLeaseShowsNoTimeLeftAndTheDegradedGrants) {
  auto status = paired();
  status->peer.profile = IsolationProfile::CaptureOnly;
  core::mesh::MeshPolicy policy;
  policy.profile = IsolationProfile::CaptureOnly;
  policy.policy_version = 5;
  policy.live_grants = {{Direction::Send, Capability::Audio}};
  policy.degraded_grants = {{Direction::Receive, Capability::Clipboard}};
  // A lease ten seconds past its end: the policy line clamps the time left to 0s and the expired
  // card shows.
  policy.lease_expires_at_ms = core::now_unix_ms() - 10'000;
  status->policy = policy;
  publish(std::move(status));

  EXPECT_TRUE(ui_->shows_text("Política v5 — vence em 0s"));
  EXPECT_NE(ui_->find(message(MeshErrorCode::PolicyExpired), ItemKind::Card), nullptr);
  // Unfiltered by the capture_only profile, which would never let it through.
  EXPECT_EQ(chips_beside("área de transferência"),
            (std::vector<std::string>{"enviar não", "receber sim"}));
  // Audio, granted live for sending only, is refused both ways once the lease has expired. Only
  // the degraded grants count after expiry.
  EXPECT_EQ(chips_beside("áudio"), (std::vector<std::string>{"enviar não", "receber não"}));
}

TEST_F(MeshScreenTest, ASealedProfileLetsOnlySendingAudioThrough) {
  auto status = paired();
  core::mesh::MeshPolicy policy;
  policy.profile = IsolationProfile::CaptureOnly;
  // Both sends are granted, but under capture_only the clipboard grant does not get through while
  // the lease is live.
  policy.live_grants = {{Direction::Send, Capability::Clipboard},
                        {Direction::Send, Capability::Audio}};
  // An hour left on the lease, so no expired card is drawn.
  policy.lease_expires_at_ms = core::now_unix_ms() + 3'600'000;
  status->policy = policy;
  publish(std::move(status));

  EXPECT_EQ(chips_beside("área de transferência"),
            (std::vector<std::string>{"enviar não", "receber não"}));
  EXPECT_EQ(chips_beside("áudio"), (std::vector<std::string>{"enviar sim", "receber não"}));
  EXPECT_EQ(ui_->find(message(MeshErrorCode::PolicyExpired)), nullptr);
}

TEST_F(MeshScreenTest, ErrorsAndRefusedSignalsShowTheirMessagesOrTheirText) {
  auto status = paired();
  // The last error shows as given. The refusal reason and the clipboard probe show as their
  // messages.
  status->last_error = "link_protocol_error";
  status->refused_signals = {{"s1", "signal_expired"}};
  status->clipboard = {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"};
  publish(std::move(status));

  EXPECT_NE(ui_->find("link_protocol_error", ItemKind::Card), nullptr);
  EXPECT_TRUE(ui_->shows_text("sinal s1 recusado: " + message(MeshErrorCode::SignalExpired)));
  const auto* clipboard =
      ui_->find(message(MeshErrorCode::ClipboardNoDisplayServer), ItemKind::Card);
  ASSERT_NE(clipboard, nullptr);
  // The unavailable clipboard's card is drawn in the light palette's danger fill.
  EXPECT_TRUE(
      ui_->draws_color(*clipboard, ui::card_frame_style(ui::kLightPalette, Tone::Danger).fill));
}

TEST_F(MeshScreenTest, ALongServiceErrorAndSignalIdAreCutToTheirLines) {
  auto status = paired();
  // A 30,000-character error and signal id. The error must take 1 to 4 lines (kServiceErrorLines)
  // and the id 1 to 2 (kRefusedSignalLines), and the whole screen's text must stay under 20,000
  // characters.
  status->last_error = std::string(30'000, 'e');
  status->refused_signals = {{std::string(30'000, 's'), "signal_expired"}};
  publish(std::move(status));
  std::size_t error_lines = 0, signal_lines = 0;
  for (const auto& run : ui_->text_runs()) {
    if (run.text.starts_with("eeee")) ++error_lines;
    if (run.text.find("ssss") != std::string::npos) ++signal_lines;
  }
  EXPECT_GE(error_lines, 1u);
  EXPECT_LE(error_lines, 4u);
  EXPECT_GE(signal_lines, 1u);
  EXPECT_LE(signal_lines, 2u);
  EXPECT_LT(ui_->visible_text().size(), 20'000u);
}

TEST_F(MeshScreenTest, TheStatusViewIsBuiltWhenAStatusArrivesAndCountsTheRefusalsItDoesNotName) {
  auto status = paired();
  status->refused_signals = {{"s1", "signal_expired"}};
  // Only named refusals get their own line, and the omitted count becomes one summary line.
  status->refused_signals_omitted = 439'612;
  publish(std::move(status));
  EXPECT_TRUE(ui_->shows_text("sinal s1 recusado: " + message(MeshErrorCode::SignalExpired)));
  EXPECT_TRUE(ui_->shows_text("… e mais 439612 sinais recusados."));

  const peer::MeshScreenView* built = app_->mesh_view();
  ASSERT_NE(built, nullptr);
  ui_->frames(3);
  EXPECT_EQ(app_->mesh_view(), built);  // frames draw it, they do not build it again

  // A new status without refusals replaces the view, which drops both the summary line and the
  // named refusal.
  publish(paired());
  ASSERT_NE(app_->mesh_view(), nullptr);
  EXPECT_FALSE(app_->mesh_view()->overview.omitted_refusals_line);
  EXPECT_FALSE(ui_->shows_text("sinal s1 recusado: " + message(MeshErrorCode::SignalExpired)));
}

// The form is filled from the first status and then left to the user. A later status updates the
// app's status but not the fields already typed.
TEST_F(MeshScreenTest, TheFormIsFilledFromTheFirstStatusOnly) {
  publish(paired("peer-7"));
  auto& form = app_->mesh_form();
  EXPECT_EQ(form.peer_id, "peer-7");
  EXPECT_EQ(form.base_url, "https://mesh.test");
  EXPECT_TRUE(form.open);
  EXPECT_TRUE(form.active);

  replace_field(mesh_text::kPeerIdField, "typed-peer");
  publish(paired("peer-8"));
  EXPECT_EQ(form.peer_id, "typed-peer");
  EXPECT_EQ(app_->mesh_status()->peer.peer_id, "peer-8");
}

TEST_F(MeshScreenTest, SavingSendsTheFormAsTypedAndEmptiesTheCredential) {
  publish(paired());
  // The credential and label are typed with blanks around them, which the save must send
  // untrimmed.
  replace_field(mesh_text::kCredentialField, " " + j4::testing::peer_token("peer-7") + " ");
  replace_field(mesh_text::kLabelField, " Notebook ");
  // Clicking sealed sets open to false, and clicking the already checked Active box clears it.
  ASSERT_TRUE(ui_->click(mesh_text::kSealedOption));
  ASSERT_TRUE(ui_->click(mesh_text::kActiveCheckbox));
  ASSERT_TRUE(ui_->click(mesh_text::kSaveButton));

  // Exactly one SavePair with an enrollment holding the form as typed. After it, only the
  // credential is emptied, and the status line reports success.
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  auto* save = std::get_if<cmd::SavePair>(&sent[0]);
  ASSERT_TRUE(save && save->enrollment);
  EXPECT_EQ(save->enrollment->token, " " + j4::testing::peer_token("peer-7") + " ");
  EXPECT_EQ(save->enrollment->label, " Notebook ");
  EXPECT_EQ(save->enrollment->peer_id, "peer-7");
  EXPECT_FALSE(save->enrollment->open);
  EXPECT_FALSE(save->enrollment->active);
  EXPECT_TRUE(app_->mesh_form().credential.empty());
  EXPECT_EQ(app_->mesh_form().label, " Notebook ");
  EXPECT_EQ(app_->status().tone, Tone::Success);
  EXPECT_EQ(app_->status().text, "Pareamento da malha enviado ao serviço.");
}

TEST_F(MeshScreenTest, RemovingEmptiesTheFormForGoodAndSyncingAsksForARound) {
  publish(paired());
  // Sync and then remove, sent in the order they were clicked.
  ASSERT_TRUE(ui_->click(mesh_text::kSyncButton));
  ASSERT_TRUE(ui_->click(mesh_text::kRemoveButton));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<cmd::SyncNow>(sent[0]));
  EXPECT_TRUE(std::holds_alternative<cmd::Unpair>(sent[1]));
  EXPECT_EQ(app_->status().text, "Par removido desta máquina.");

  // After removal, a later status with a new peer id no longer fills the form. The peer id and
  // label stay empty, and the URL is the mesh service's base.
  publish(paired("peer-9"));
  const auto& form = app_->mesh_form();
  EXPECT_TRUE(form.peer_id.empty());
  EXPECT_TRUE(form.label.empty());
  EXPECT_EQ(form.base_url, release::service_api_base(release::Service::Mesh));
}

TEST_F(MeshScreenTest, RemovingWithTheWorkerGoneSaysNothingWasRemovedAndKeepsTheForm) {
  publish(paired("peer-7"));
  j4::testing::RecordingLogger logger;
  { auto ended = std::move(mesh_worker_->commands); }  // the worker's end of the commands goes
  // With the receiving end of the commands gone, the remove cannot be sent. The status line turns
  // to the danger tone, the form keeps its peer id and one error is logged under the mesh runtime
  // target.
  ASSERT_TRUE(ui_->click(mesh_text::kRemoveButton));

  EXPECT_EQ(app_->status().tone, Tone::Danger);
  EXPECT_EQ(app_->status().text, peer::kPairNotRemovedText);
  EXPECT_EQ(app_->mesh_form().peer_id, "peer-7");
  EXPECT_EQ(logger.messages(log::Level::Error, mw::kMeshRuntimeLogTarget),
            std::vector<std::string>{"mesh worker is gone; command dropped"});
  // The next frame draws that status line as a danger card.
  ui_->frame();
  const auto* card = ui_->find(peer::kPairNotRemovedText, ItemKind::Card);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(ui_->draws_color(*card, ui::card_frame_style(ui::kLightPalette, Tone::Danger).fill));
}

TEST_F(MeshScreenTest, SavingWithTheWorkerGoneSaysThePairWasNotSavedAndKeepsTheCredential) {
  publish(paired("peer-7"));
  j4::testing::RecordingLogger logger;
  { auto ended = std::move(mesh_worker_->commands); }  // the worker's end of the commands goes
  replace_field(mesh_text::kCredentialField, j4::testing::peer_token("peer-7"));
  // A save that cannot reach the worker keeps the typed credential instead of emptying it.
  ASSERT_TRUE(ui_->click(mesh_text::kSaveButton));

  EXPECT_EQ(app_->status().tone, Tone::Danger);
  EXPECT_EQ(app_->status().text, peer::kPairNotSavedText);
  EXPECT_EQ(app_->mesh_form().credential, j4::testing::peer_token("peer-7"));
  EXPECT_EQ(app_->mesh_form().peer_id, "peer-7");
}

// A blank peer id, a mistyped one, a text that is no credential or a new peer
// id without its credential: nothing is sent, the status line says why in the
// danger tone and the form keeps everything typed, the credential the service
// showed once included.
TEST_F(MeshScreenTest, ACredentialThatCannotBeSavedUnderThePeerIdTypedIsRefusedAndKept) {
  const struct {
    const char* peer_id;
    std::string credential;
    peer::PairingRefusal refusal;
  } cases[] = {
      {"   ", j4::testing::peer_token("peer-7"), peer::PairingRefusal::BlankPeerId},
      {"peer-l", j4::testing::peer_token("peer-7"), peer::PairingRefusal::AnotherPeerId},
      {"peer-7", "peer-7 secret", peer::PairingRefusal::NotAPeerCredential},
      {"peer-8", "", peer::PairingRefusal::NewPeerWithoutCredential},
  };
  publish(paired("peer-7"));
  // The cases run in turn on the same form, and each one replaces both fields before saving.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer_id);
    replace_field(mesh_text::kPeerIdField, c.peer_id);
    replace_field(mesh_text::kCredentialField, c.credential);
    ASSERT_TRUE(ui_->click(mesh_text::kSaveButton));

    // Nothing reaches the worker, and both typed fields stay as they were.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(app_->status().tone, Tone::Danger);
    EXPECT_EQ(app_->status().text, peer::pairing_refusal_text(c.refusal));
    EXPECT_EQ(app_->mesh_form().credential, c.credential);
    EXPECT_EQ(app_->mesh_form().peer_id, c.peer_id);
    // In the next frame the refusal text shows as a danger card.
    ui_->frame();
    const auto* card = ui_->find(peer::pairing_refusal_text(c.refusal), ItemKind::Card);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(
        ui_->draws_color(*card, ui::card_frame_style(ui::kLightPalette, Tone::Danger).fill));
  }
}

TEST_F(MeshScreenTest, TheRefusalToSendTheCredentialShowsTheUnreachableMessage) {
  auto status = paired();
  // mesh_https_required is shown as the unreachable message and never as its code.
  status->last_error = "mesh_https_required";
  publish(std::move(status));
  EXPECT_NE(ui_->find(message(MeshErrorCode::MeshUnreachable), ItemKind::Card), nullptr);
  EXPECT_FALSE(ui_->shows_text("mesh_https_required"));
}

}  // namespace
}  // namespace j4::app
