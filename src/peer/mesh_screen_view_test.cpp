/*
 * Tests the Mesh screen's view builders and the pairing form against a shared paired status. Each
 * test copies paired_status, changes only the fields under test, and reads the result of
 * mesh_screen_view, which is built once per status. Time-dependent output comes from a separate
 * mesh_lease_view call at the fixed kScreenNow, so lease seconds and expiry are deterministic.
 * Expected error texts come from mesh_error_message, so the tests never restate the Portuguese
 * messages.
 */
#include "peer/mesh_screen_view.hpp"

#include <gtest/gtest.h>

#include "core/mesh/mesh_error.hpp"
#include "core/util/local_time.hpp"
#include "peer/mesh_pairing_form.hpp"
#include "release/release_identity.hpp"
#include "testing/peer_credential.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::Tone;
using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::Grant;
using core::mesh::IsolationProfile;
using core::mesh::MeshErrorCode;
using core::mesh::MeshPolicy;

// Fixed wall time in milliseconds that every lease and effective_grants call uses as its "now", so
// results such as "vence em 12s" do not depend on the real clock.
constexpr std::int64_t kScreenNow = 1709967900000;

// Expected card and line texts are built from the message table itself. A change of wording there
// cannot break a test, but a change of which code maps to which text does.
std::string message(MeshErrorCode code) {
  return std::string(core::mesh::mesh_error_message(code));
}

// The baseline is paired, active, with a credential, Open profile, no policy, no last sync, and
// the clipboard available. direct_link_status is set to a known code so direct_link_card has a
// message to check.
mw::MeshStatus paired_status() {
  mw::MeshStatus status;
  status.peer.peer_id = "peer-1";
  status.peer.space_label = "Home";
  status.peer.paired = true;
  status.peer.active = true;
  status.peer.profile = IsolationProfile::Open;
  status.has_credential = true;
  status.sync_interval_ms = 60000;
  status.direct_link_status = "direct_link_unavailable";
  status.clipboard = {mw::ClipboardProbeKind::Available, {}};
  return status;
}

// policy_version is always 4 here, which is why every expected policy line reads "Política v4".
MeshPolicy policy(IsolationProfile profile, std::vector<Grant> live, std::vector<Grant> degraded,
                  std::int64_t lease_end) {
  MeshPolicy p;
  p.profile = profile;
  p.live_grants = std::move(live);
  p.degraded_grants = std::move(degraded);
  p.policy_version = 4;
  p.lease_expires_at_ms = lease_end;
  return p;
}

using Answers = std::pair<std::string, std::string>;

// The send and receive answers of one capability's row.
Answers answers(const MeshLeaseView& view, Capability capability) {
  // The row is indexed by the capability's enum value, so this relies on grants following
  // capability order, which the row-order test checks. at() throws if the row is missing.
  const auto& row = view.grants.at(static_cast<std::size_t>(capability));
  return {row.send.text, row.receive.text};
}

// The mapping is an exact text match: a change of case, a leading or trailing space, or an empty
// text gets no message and comes back as given.
TEST(MeshErrorLabel, OnlyTheFirstThirtyTwoCodesHaveMessages) {
  EXPECT_EQ(mesh_error_label("signal_expired"), message(MeshErrorCode::SignalExpired));
  EXPECT_EQ(mesh_error_label("invalid_token"), message(MeshErrorCode::InvalidToken));
  EXPECT_EQ(mesh_error_label("direct_link_unavailable"),
            message(MeshErrorCode::DirectLinkUnavailable));
  // The sync's refusal to send the credential reads as its group's message.
  EXPECT_EQ(mesh_error_label("mesh_https_required"), message(MeshErrorCode::MeshUnreachable));
  // "link_protocol_error" and "link_key_unavailable" are codes with no message here, so they stay
  // raw like an invented "http_404".
  for (const char* kept :
       {"link_protocol_error", "link_key_unavailable", "http_404", "Mesh_https_required",
        "mesh_https_required ", "Signal_expired", " signal_expired", ""}) {
    EXPECT_EQ(mesh_error_label(kept), kept);
  }
}

// A table of chip by paired, credential and active. An unpaired peer gives Warning even with a
// credential and active set. A paired peer without a credential gives Danger even while active.
TEST(MeshScreenView, ThePairingChip) {
  const struct {
    bool paired, credential, active;
    ToneText chip;
  } cases[] = {
      {false, true, true, {Tone::Warning, "não pareado"}},
      {true, true, true, {Tone::Success, "pareado e ativo"}},
      {true, true, false, {Tone::Neutral, "pareado, pausado"}},
      {true, false, true, {Tone::Danger, "credencial fora de alcance"}},
  };
  for (const auto& c : cases) {
    auto status = paired_status();
    status.peer.paired = c.paired;
    status.has_credential = c.credential;
    status.peer.active = c.active;
    EXPECT_EQ(mesh_screen_view(status).overview.pairing, c.chip);
  }
}

// The lease ends 12,999 ms after kScreenNow and shows as "vence em 12s", so the seconds left are
// truncated, not rounded. The degraded line lists degraded grants in their stored order, each with
// its direction label.
TEST(MeshScreenView, APairedPeerWithARunningPolicy) {
  auto status = paired_status();
  status.policy =
      policy(IsolationProfile::Open, {{Direction::Send, Capability::Clipboard}},
             {{Direction::Send, Capability::Audio}, {Direction::Receive, Capability::Clipboard}},
             kScreenNow + 12'999);
  status.last_sync_ms = kScreenNow - 5000;
  // A last error that is not a known code is shown unchanged on a Warning card.
  status.last_error = "link_protocol_error";
  // Refusals keep their order. A known code gets its message and "made_up" is shown raw.
  status.refused_signals = {{"s1", "signal_expired"}, {"s2", "made_up"}};
  const auto view = mesh_screen_view(status);
  const auto lease = mesh_lease_view(status.policy, kScreenNow);
  const auto& o = view.overview;
  EXPECT_EQ(o.profile, "aberto");
  EXPECT_EQ(o.peer_line, "Peer: peer-1");
  EXPECT_EQ(o.space_line, "Space: Home");
  EXPECT_FALSE(o.no_policy_line);
  EXPECT_EQ(lease.policy_line, "Política v4 — vence em 12s");
  EXPECT_EQ(o.degraded_line,
            "Quando vencer, continua permitido: áudio (enviar), área de transferência (receber)");
  EXPECT_FALSE(lease.expired_card);
  EXPECT_EQ(o.next_sync_line, "Próxima batida em 60000 ms");
  EXPECT_EQ(o.last_sync_line, "Última batida: " + core::format_local_time(kScreenNow - 5000));
  EXPECT_EQ(o.last_error_card, (ToneText{Tone::Warning, "link_protocol_error"}));
  EXPECT_EQ(o.refused_lines,
            (std::vector<std::string>{"sinal s1 recusado: " + message(MeshErrorCode::SignalExpired),
                                      "sinal s2 recusado: made_up"}));
  EXPECT_FALSE(o.omitted_refusals_line);
  // Only the live send grant exists: clipboard send reads "sim" with Success tone, and the absent
  // receive reads "não" with Neutral tone.
  EXPECT_EQ(answers(lease, Capability::Clipboard), (Answers{"enviar sim", "receber não"}));
  EXPECT_EQ(lease.grants[0].send.tone, Tone::Success);
  EXPECT_EQ(lease.grants[0].receive.tone, Tone::Neutral);
  EXPECT_FALSE(lease.no_grants_card);
}

// The named refusal stays one line, and the omitted count adds a single line. A count of 1 takes
// the singular and 439581 the plural, printed with no digit separators.
TEST(MeshScreenView, RefusalsPastTheNamedOnesAreCountedOnOneLine) {
  auto status = paired_status();
  status.refused_signals = {{"s1", "signal_expired"}};
  for (const auto& [omitted, line] :
       {std::pair<std::size_t, const char*>{1, "… e mais 1 sinal recusado."},
        {439'581, "… e mais 439581 sinais recusados."}}) {
    status.refused_signals_omitted = omitted;
    const auto view = mesh_screen_view(status);
    EXPECT_EQ(view.overview.refused_lines.size(), 1u);
    EXPECT_EQ(view.overview.omitted_refusals_line, line);
  }
}

// Empty peer_id and space_label hide their lines rather than showing them blank. last_sync_line is
// absent because the baseline never synced.
TEST(MeshScreenView, NoPolicyMeansNothingIsGranted) {
  auto status = paired_status();
  status.peer.peer_id.clear();
  status.peer.space_label.clear();
  const auto view = mesh_screen_view(status);
  const auto lease = mesh_lease_view(status.policy, kScreenNow);
  EXPECT_EQ(view.overview.no_policy_line, "Sem política — nada é permitido.");
  EXPECT_FALSE(view.overview.degraded_line);
  EXPECT_FALSE(lease.policy_line);
  EXPECT_FALSE(lease.expired_card);
  EXPECT_FALSE(view.overview.peer_line);
  EXPECT_FALSE(view.overview.space_line);
  EXPECT_FALSE(view.overview.last_sync_line);
  // Without a policy every row, in both directions, reads "não".
  for (const auto& row : lease.grants) {
    EXPECT_EQ(row.send.text, "enviar não");
    EXPECT_EQ(row.receive.text, "receber não");
  }
  EXPECT_EQ(lease.no_grants_card,
            (ToneText{Tone::Neutral, "Nenhuma concessão: nada entra e nada sai por aqui."}));
}

// The lease ended 10 s before now, so the seconds clamp to 0 and the expired card appears. The
// degraded receive-clipboard grant applies even though CaptureOnly would filter it while live, and
// the live audio send no longer counts.
TEST(MeshScreenView, AnExpiredLeaseShowsTheDegradedGrantsUnfiltered) {
  auto status = paired_status();
  status.policy = policy(IsolationProfile::CaptureOnly, {{Direction::Send, Capability::Audio}},
                         {{Direction::Receive, Capability::Clipboard}}, kScreenNow - 10'000);
  const auto lease = mesh_lease_view(status.policy, kScreenNow);
  EXPECT_EQ(lease.policy_line, "Política v4 — vence em 0s");
  EXPECT_EQ(lease.expired_card, (ToneText{Tone::Warning, message(MeshErrorCode::PolicyExpired)}));
  EXPECT_EQ(answers(lease, Capability::Clipboard), (Answers{"enviar não", "receber sim"}));
  EXPECT_EQ(answers(lease, Capability::Audio), (Answers{"enviar não", "receber não"}));
}

// A lease 13 h (46,800,000 ms) ahead is treated like an expired one: 0 s left, the expired card,
// and the live clipboard grant not applied.
TEST(MeshScreenView, ALeaseMoreThanTwelveHoursAheadShowsAsExpired) {
  auto status = paired_status();
  status.policy = policy(IsolationProfile::Open, {{Direction::Send, Capability::Clipboard}}, {},
                         kScreenNow + 13 * 3'600'000);
  const auto lease = mesh_lease_view(status.policy, kScreenNow);
  EXPECT_EQ(lease.policy_line, "Política v4 — vence em 0s");
  EXPECT_EQ(lease.expired_card, (ToneText{Tone::Warning, message(MeshErrorCode::PolicyExpired)}));
  EXPECT_EQ(answers(lease, Capability::Clipboard), (Answers{"enviar não", "receber não"}));
}

// CaptureOnly drops the live clipboard send and keeps the audio send. An empty degraded list gives
// the "nada continua permitido" line. effective_grants agrees with the rows and is empty without a
// policy.
TEST(MeshScreenView, TheProfileFiltersTheLiveGrants) {
  auto status = paired_status();
  status.policy =
      policy(IsolationProfile::CaptureOnly,
             {{Direction::Send, Capability::Clipboard}, {Direction::Send, Capability::Audio}}, {},
             kScreenNow + 60'000);
  const auto lease = mesh_lease_view(status.policy, kScreenNow);
  EXPECT_EQ(answers(lease, Capability::Clipboard), (Answers{"enviar não", "receber não"}));
  EXPECT_EQ(answers(lease, Capability::Audio), (Answers{"enviar sim", "receber não"}));
  EXPECT_EQ(mesh_screen_view(status).overview.degraded_line,
            "Quando a política vencer, nada continua permitido.");
  EXPECT_EQ(effective_grants(status.policy, kScreenNow),
            (std::vector<Grant>{{Direction::Send, Capability::Audio}}));
  EXPECT_TRUE(effective_grants(std::nullopt, kScreenNow).empty());
}

// Each probe kind sets the tone: Available is Success with a fixed text, Unsupported is Warning,
// and Unavailable is Danger. The last two show the message of the probe's code.
TEST(MeshScreenView, TheClipboardCardTakesItsToneFromTheProbeKind) {
  const struct {
    mw::ClipboardProbe probe;
    ToneText card;
  } cases[] = {
      {{mw::ClipboardProbeKind::Available, {}},
       {Tone::Success, "Área de transferência compartilhável nesta sessão."}},
      {{mw::ClipboardProbeKind::Unsupported, "clipboard_unsupported_compositor"},
       {Tone::Warning, message(MeshErrorCode::ClipboardUnsupportedCompositor)}},
      {{mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"},
       {Tone::Danger, message(MeshErrorCode::ClipboardNoDisplayServer)}},
  };
  for (const auto& c : cases) {
    auto status = paired_status();
    status.clipboard = c.probe;
    EXPECT_EQ(mesh_screen_view(status).clipboard_card, c.card);
  }
}

// Rows follow the six capabilities in enum order. The clipboard row has no note, and the phone
// row, at index 3, carries its phase note. The undelivered section has five rows, starting with
// audio, so the clipboard is left out.
TEST(MeshScreenView, TheRowsFollowTheCapabilityOrderWithTheirNotes) {
  const auto view = mesh_screen_view(paired_status());
  const auto lease = mesh_lease_view(std::nullopt, kScreenNow);
  std::vector<std::string> names;
  for (const auto& row : lease.grants) names.push_back(row.capability);
  EXPECT_EQ(names, (std::vector<std::string>{"área de transferência", "áudio", "arquivos", "fone",
                                             "tela", "teclado e mouse"}));
  EXPECT_FALSE(lease.grants[0].note);
  EXPECT_EQ(lease.grants[3].note, "ainda não — a coreografia do fone é a fase F4");
  ASSERT_EQ(view.undelivered.size(), 5u);
  EXPECT_EQ(view.undelivered[0].capability, "áudio");
  EXPECT_EQ(view.undelivered[0].note, "ainda não — o áudio direto é a fase F2");
  EXPECT_EQ(view.direct_link_card,
            (ToneText{Tone::Warning, message(MeshErrorCode::DirectLinkUnavailable)}));
  // The pair subtitle includes the credential prefix followed by an asterisk.
  EXPECT_NE(mesh_pair_subtitle().find("A credencial j4p_* aparece UMA vez"), std::string::npos);
}

// A new form starts at the service's mesh address with every flag false and no peer id.
TEST(MeshPairingForm, StartsAtTheServiceAddressAndFillsOnce) {
  auto form = init_mesh_pairing_form();
  EXPECT_EQ(form.base_url, release::service_api_base(release::Service::Mesh));
  EXPECT_TRUE(form.peer_id.empty());
  EXPECT_FALSE(form.open || form.active || form.filled);

  auto status = paired_status();
  // A blank base URL in the status does not replace the default address on fill.
  status.peer.base_url = "  ";
  status.peer.label = "Desk";
  // A credential typed before the first fill is emptied by it, while the other fields are copied
  // from the status and all three flags become true.
  form.credential = "typed before the status came";
  fill_mesh_pairing_form(form, status);
  EXPECT_EQ(form.base_url, release::service_api_base(release::Service::Mesh));
  EXPECT_EQ(form.peer_id, "peer-1");
  EXPECT_EQ(form.label, "Desk");
  EXPECT_EQ(form.space_label, "Home");
  EXPECT_TRUE(form.credential.empty());
  EXPECT_TRUE(form.open && form.active && form.filled);

  // Once filled is set, a later fill leaves typed fields alone even when the status changed.
  form.peer_id = "typed";
  status.peer.peer_id = "peer-2";
  fill_mesh_pairing_form(form, status);
  EXPECT_EQ(form.peer_id, "typed");
}

// take_mesh_enrollment copies the fields untrimmed, moves the credential out of the form, and
// takes open and active from the form. active stays false here because it was never set.
TEST(MeshPairingForm, SavingMovesTheCredentialOutAndRemovingKeepsTheFilledMark) {
  MeshPairingForm form;
  form.base_url = " https://mesh.example/ ";
  form.peer_id = " p1 ";
  form.label = "Desk";
  form.space_label = "Home";
  const std::string credential = j4::testing::peer_token("p1");
  form.credential = credential;
  form.open = true;
  form.filled = true;
  const auto enrollment = take_mesh_enrollment(form, "");
  ASSERT_TRUE(enrollment);
  EXPECT_EQ(enrollment->base_url, " https://mesh.example/ ");
  EXPECT_EQ(enrollment->peer_id, " p1 ");
  EXPECT_EQ(enrollment->token, credential);
  EXPECT_TRUE(enrollment->open);
  EXPECT_FALSE(enrollment->active);
  EXPECT_TRUE(form.credential.empty());
  EXPECT_EQ(form.peer_id, " p1 ");

  // Clearing resets the fields and the address but keeps filled, so the next fill does not bring
  // the old peer back.
  clear_mesh_pairing_form(form);
  EXPECT_TRUE(form.filled);
  EXPECT_TRUE(form.peer_id.empty());
  EXPECT_EQ(form.base_url, release::service_api_base(release::Service::Mesh));
  fill_mesh_pairing_form(form, paired_status());
  EXPECT_TRUE(form.peer_id.empty());
}

}  // namespace
}  // namespace j4::peer
