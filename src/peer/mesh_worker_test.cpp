/*
 * Drives the mesh worker thread end to end through the shared fixture: a fake mesh service, an
 * in-memory credential store, a stepped timer and a test clipboard. Each test seeds stored rows
 * and secret entries, starts the worker and takes its first status. It then sends commands and
 * takes the status each one publishes. The checks cover the database columns, the secret entries,
 * the fake service's recorded syncs and any Failure texts. Cases cover startup from stored state,
 * the sync interval, saving the same or another peer, refused or mismatched credentials, rollback
 * when writes fail, enrollment deadlines, unpairing and sends after the worker has ended.
 */
#include "peer/mesh_worker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/store/mesh_grants.hpp"
#include "peer/mesh_worker_test_support.hpp"
#include "peer/pairing_credential.hpp"
#include "testing/recording_logger.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
namespace cmd = core::mesh_worker::mesh_command;
using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::Grant;
using core::mesh::IsolationProfile;
using j4::testing::RecordingLogger;
using j4::testing::Reply;
using testing::kEventWait;
using testing::kHour;
using testing::kNow;
using testing::next_status;
using testing::peer_token;
using testing::StepTimer;
using testing::StoredPeer;

// Holds at most one started worker in worker_. The destructor calls stop(), so a test that never
// stops its worker still sends Shutdown and joins the thread.
class MeshWorkerTest : public testing::MeshWorkerFixture {
 protected:
  ~MeshWorkerTest() override { stop(); }

  // Starts the worker and takes its first status.
  std::unique_ptr<mw::MeshStatus> start(
      std::shared_ptr<MeshTimer> timer = std::make_shared<StepTimer>()) {
    // The timer defaults to a fresh StepTimer. A test that passes its own can read back the
    // intervals the worker asked it to wait.
    auto started = start_mesh_worker_thread(database_, setup(std::move(timer)));
    EXPECT_TRUE(started) << started.error().display();
    worker_.emplace(std::move(*started));
    // The first status is taken here, so every later next_status in a test sees only statuses
    // published after startup.
    return next_status(events());
  }

  // Sends `command` and takes the status that follows it.
  std::unique_ptr<mw::MeshStatus> after(mw::MeshCommand command,
                                        std::vector<std::string>* failures = nullptr) {
    // worker_ is used unchecked, so this needs a prior successful start. Failure texts seen before
    // the status are appended to *failures when a vector is given.
    worker_->runtime.send(std::move(command));
    return next_status(events(), failures);
  }

  core::Receiver<mw::MeshWorkerEvent>& events() { return worker_->runtime.events(); }

  void stop() {
    // With no worker held this returns at once, so a test may stop early and the destructor's call
    // then does nothing.
    if (!worker_) return;
    worker_->runtime.send(cmd::Shutdown{});
    EXPECT_TRUE(worker_->thread.join_for(kEventWait));
    worker_.reset();
  }

  static mw::MeshEnrollment enrollment(std::string peer_id, std::string token, bool open = true) {
    mw::MeshEnrollment e;
    // The port-1 URL and the padded label and space label are stored trimmed: later checks read
    // Desk and Home. The URL is replaced by enrollment_here whenever a round must reach the fake
    // service.
    e.base_url = "  http://127.0.0.1:1/ ";
    e.peer_id = std::move(peer_id);
    e.label = " Desk ";
    e.space_label = " Home ";
    e.token = std::move(token);
    e.open = open;
    e.active = true;
    return e;
  }
  mw::MeshEnrollment enrollment_here(std::string peer_id, std::string token, bool open = true) {
    auto e = enrollment(std::move(peer_id), std::move(token), open);
    // Rounds run after a save go to the fake service, so its recorded syncs and headers can be
    // checked.
    e.base_url = mesh_.base_url();
    return e;
  }
  static cmd::SavePair save(mw::MeshEnrollment e) {
    return cmd::SavePair{std::make_unique<mw::MeshEnrollment>(std::move(e))};
  }

  // A stored peer-1 with a running lease of version 3, a live grant and both entries.
  void store_leased_peer() {
    // Sets up the starting point for the save and unpair tests: lease version 3 expiring one hour
    // after kNow, one live clipboard-send grant, plus the token and a link key. That is two secret
    // entries in all.
    store_peer(StoredPeer().leased(3, kNow + kHour));
    store_grant("live", "clipboard", "send");
    store_token("peer-1", peer_token("peer-1"));
    ASSERT_TRUE(secrets_.store->write("", "mesh-key:peer-1", "link key"));
  }

  std::optional<StartedMeshWorker> worker_;
};

TEST_F(MeshWorkerTest, StartsFromTheStoredPeerAndPolicyAndPublishes) {
  // The version column is written as -4. Read as 64 unsigned bits that is 2^64 - 4, which equals
  // the uint64 maximum minus 3, as checked below. The unknown profile text sealed-ish comes back
  // as CaptureOnly.
  store_peer(StoredPeer().with_profile("sealed-ish").leased(-4, kNow + kHour));
  store_grant("live", "audio", "send");
  store_grant("live", "audio", "sideways");  // unreadable rows are left out
  // A degraded row beside the live one: each list gets its own grant, and the sideways row is
  // dropped from both.
  store_grant("degraded", "audio", "send");
  store_token("peer-1", peer_token("peer-1"));
  clipboard_->set_probe({mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"});

  auto status = start();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->peer.peer_id, "peer-1");
  EXPECT_EQ(status->peer.profile, IsolationProfile::CaptureOnly);
  ASSERT_TRUE(status->policy);
  EXPECT_EQ(status->policy->profile, IsolationProfile::CaptureOnly);
  // The column holds the version's 64 bits: a negative value is a version
  // past 2^63 - 1.
  EXPECT_EQ(status->policy->policy_version, std::numeric_limits<std::uint64_t>::max() - 3);
  EXPECT_EQ(status->policy->lease_expires_at_ms, kNow + kHour);
  EXPECT_EQ(status->policy->live_grants,
            (std::vector<Grant>{{Direction::Send, Capability::Audio}}));
  EXPECT_EQ(status->policy->degraded_grants,
            (std::vector<Grant>{{Direction::Send, Capability::Audio}}));
  EXPECT_TRUE(status->has_credential);
  EXPECT_EQ(status->clipboard.kind, mw::ClipboardProbeKind::Unavailable);
  EXPECT_EQ(status->direct_link_status, "direct_link_unavailable");
  // 60000 ms is the 60 s default interval, the same value the timer sees first in the interval
  // test.
  EXPECT_EQ(status->sync_interval_ms, 60000);
  EXPECT_FALSE(status->last_sync_ms);
  EXPECT_EQ(mesh_.sync_count(), 0u);  // no round before the first wait
}

TEST_F(MeshWorkerTest, WithoutALeaseThereIsNoPolicyWhateverTheGrantRowsHold) {
  store_peer(StoredPeer());
  store_grant("live", "audio", "send");
  auto status = start();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->policy);
  // No token was stored, so has_credential is false even though a peer row exists.
  EXPECT_FALSE(status->has_credential);
}

TEST_F(MeshWorkerTest, AFailedStartIsReportedAndLaterCommandsAreDroppedWithAnError) {
  RecordingLogger logger;
  std::filesystem::create_directories(database_);  // a folder where the file should be
  auto started = start_mesh_worker_thread(database_, setup());
  ASSERT_TRUE(started);
  worker_.emplace(std::move(*started));
  std::vector<std::string> failures;
  // Opening fails, so the UI gets exactly one Failure and no status. The thread then ends on its
  // own, which is why the join below succeeds without a Shutdown.
  EXPECT_FALSE(next_status(events(), &failures));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("opening the local database at ")) << failures[0];
  ASSERT_TRUE(worker_->thread.join_for(kEventWait));

  // Once the thread has ended, a send is not queued: it is dropped with an error-level log line.
  worker_->runtime.send(cmd::SyncNow{});
  EXPECT_EQ(logger.messages(log::Level::Error, mw::kMeshRuntimeLogTarget),
            std::vector<std::string>{"mesh worker is gone; command dropped"});
  worker_.reset();
}

TEST_F(MeshWorkerTest, TheIntervalPassingRunsARoundAndTheReplySetsTheNextWait) {
  store_peer(StoredPeer());
  store_token("peer-1", peer_token("peer-1"));
  // Every round answers with a 7 s next interval, so the wait after the first round shrinks from
  // 60 s to 7 s.
  mesh_.set_default_sync_reply(Reply::json(R"({"nextSyncInSeconds":7})"));
  auto timer = std::make_shared<StepTimer>(1);
  // No command follows start, so the status taken next comes from a round begun when the timer's
  // wait ran out.
  ASSERT_TRUE(start(timer));
  auto synced = next_status(events());
  ASSERT_TRUE(synced);
  EXPECT_EQ(mesh_.sync_count(), 1u);
  EXPECT_EQ(synced->sync_interval_ms, 7000);
  EXPECT_EQ(synced->last_sync_ms, kNow);

  // A command restarts the wait with the interval now in force.
  ASSERT_TRUE(after(cmd::SyncNow{}));
  stop();
  const auto intervals = timer->intervals();
  // The waits seen: 60 s before the first round, 7 s after its reply, and 7 s again after SyncNow
  // ends a wait. The interval from the reply stays in force across commands.
  ASSERT_GE(intervals.size(), 3u);
  EXPECT_EQ(intervals[0], std::chrono::seconds(60));
  EXPECT_EQ(intervals[1], std::chrono::seconds(7));
  EXPECT_EQ(intervals[2], std::chrono::seconds(7));
}

TEST_F(MeshWorkerTest, SettingTheLinkStateRunsARoundEvenWhenItIsUnchanged) {
  store_peer(StoredPeer());
  store_token("peer-1", peer_token("peer-1"));
  ASSERT_TRUE(start());
  // Background is already the start value, yet a round still runs, giving two sync bodies for two
  // commands.
  ASSERT_TRUE(after(cmd::SetLinkState{mw::MeshLinkState::Background}));
  ASSERT_TRUE(after(cmd::SetLinkState{mw::MeshLinkState::Foreground}));
  const auto bodies = mesh_.sync_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["state"], "background");
  EXPECT_EQ(bodies[1]["state"], "foreground");
}

TEST_F(MeshWorkerTest, SavingTheSamePeerKeepsTheLeaseAndReplacesTheCredential) {
  store_leased_peer();
  ASSERT_TRUE(start());
  // The padded id trims to the stored peer-1, so this takes the same-peer path. The token is
  // replaced by the 'B' variant while the link key, the lease columns and the grant rows stay.
  auto status = after(save(enrollment_here(" peer-1 ", peer_token("peer-1", 'B'))));
  ASSERT_TRUE(status);
  EXPECT_EQ(stored_secret("mesh-token:peer-1"), peer_token("peer-1", 'B'));
  EXPECT_EQ(stored_secret("mesh-key:peer-1"), "link key");
  EXPECT_EQ(stored_column("has_lease"), "1");
  EXPECT_EQ(stored_column("policy_version"), "3");
  EXPECT_EQ(stored_grants(), std::vector<std::string>{"live clipboard:send"});
  ASSERT_TRUE(status->policy);
  EXPECT_EQ(status->policy->policy_version, 3u);
  EXPECT_EQ(status->peer.label, "Desk");
  EXPECT_EQ(status->peer.space_label, "Home");
  EXPECT_EQ(status->peer.os, "linux");
  EXPECT_EQ(stored_column("base_url"), mesh_.base_url());
  // The round after the save already sends the new token in the request header.
  EXPECT_EQ(mesh_.sync_requests().at(0).header("x-j4-peer-token"), peer_token("peer-1", 'B'));
}

TEST_F(MeshWorkerTest, SavingTheSamePeerAsSealedNarrowsTheHeldPolicyAtOnce) {
  store_leased_peer();
  // A 503 reply brings no policy, so any change to the held policy must come from the save itself.
  mesh_.set_default_sync_reply(Reply::empty(503));  // the round brings no policy
  auto first = start();
  ASSERT_TRUE(first && first->policy);
  EXPECT_EQ(first->policy->profile, IsolationProfile::Open);
  // The same peer with an empty token is accepted. Saving it as not open narrows the held policy
  // from Open to CaptureOnly with no round's help, and the stored profile column changes too.
  auto status = after(save(enrollment_here("peer-1", "", /*open=*/false)));
  ASSERT_TRUE(status && status->policy);
  EXPECT_EQ(status->policy->profile, IsolationProfile::CaptureOnly);
  EXPECT_EQ(stored_column("profile"), "capture_only");
}

TEST_F(MeshWorkerTest, SavingAnotherPeerResetsTheLeaseAndRemovesTheOldPeersEntries) {
  store_leased_peer();
  ASSERT_TRUE(start());
  // A new id clears the lease columns to 0 and deletes the grants. It also deletes both of
  // peer-1's entries, so only peer-2's token remains.
  auto status = after(save(enrollment_here("peer-2", peer_token("peer-2"))));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->peer.peer_id, "peer-2");
  EXPECT_FALSE(status->policy);
  EXPECT_EQ(stored_column("peer_id"), "peer-2");
  EXPECT_EQ(stored_column("has_lease"), "0");
  EXPECT_EQ(stored_column("policy_version"), "0");
  EXPECT_EQ(stored_column("lease_expires_at_ms"), "0");
  EXPECT_TRUE(stored_grants().empty());
  EXPECT_EQ(secrets_.store->entries(),
            (std::map<std::string, std::string>{{"mesh-token:peer-2", peer_token("peer-2")}}));
}

// A new peer id needs its credential: saved without one, the row would name
// the new id and the previous peer's entries would stay where nothing names
// them (uninstall finds entries through the row alone). A mistyped id must not
// cost the credential the service shows only once either: the save is
// refused and nothing is stored or deleted.
TEST_F(MeshWorkerTest, AnotherPeerIdWithoutACredentialIsRefusedAndChangesNothing) {
  store_leased_peer();
  mesh_.set_default_sync_reply(Reply::empty(503));  // the rounds change nothing
  const auto before = secrets_.store->entries();
  ASSERT_TRUE(start());
  std::vector<std::string> failures;
  // peer-11 is not the held peer-1, and with no credential the save is refused. The status still
  // shows peer-1 with its policy and credential.
  auto typo = after(save(enrollment_here("peer-11", "")), &failures);
  ASSERT_TRUE(typo);
  EXPECT_EQ(failures, std::vector<std::string>{
                          pairing_refusal_text(PairingRefusal::NewPeerWithoutCredential)});
  EXPECT_EQ(typo->peer.peer_id, "peer-1");
  EXPECT_TRUE(typo->has_credential);
  ASSERT_TRUE(typo->policy);
  EXPECT_EQ(stored_column("peer_id"), "peer-1");
  EXPECT_EQ(stored_column("has_lease"), "1");
  EXPECT_EQ(stored_grants().size(), 1u);
  EXPECT_EQ(secrets_.store->entries(), before);

  // The peer held may still be saved without its credential.
  std::vector<std::string> no_failures;
  // A blank credential on the held id is no refusal: only the profile changes, and the entries
  // stay as they were.
  auto same = after(save(enrollment_here("peer-1", " ", /*open=*/false)), &no_failures);
  ASSERT_TRUE(same);
  EXPECT_TRUE(no_failures.empty());
  EXPECT_EQ(stored_column("profile"), "capture_only");
  EXPECT_TRUE(same->has_credential);
  EXPECT_EQ(secrets_.store->entries(), before);
}

// Nothing held (never paired, or unpaired): any peer id is new.
TEST_F(MeshWorkerTest, WithoutAPeerAPairingWithoutACredentialIsRefused) {
  // Nothing is stored, so any id counts as new and an empty credential is refused without writing
  // a row.
  ASSERT_TRUE(start());
  std::vector<std::string> failures;
  auto status = after(save(enrollment_here("peer-1", "")), &failures);
  ASSERT_TRUE(status);
  EXPECT_EQ(failures, std::vector<std::string>{
                          pairing_refusal_text(PairingRefusal::NewPeerWithoutCredential)});
  EXPECT_FALSE(has_peer_row());
  EXPECT_FALSE(status->peer.paired);
}

TEST_F(MeshWorkerTest, ABlankCredentialLeavesTheCredentialStoreAlone) {
  store_leased_peer();
  const auto before = secrets_.store->entries();
  ASSERT_TRUE(start());
  // Spaces and a tab count as no credential. The token entry is neither overwritten nor deleted,
  // while the label is still saved trimmed.
  ASSERT_TRUE(after(save(enrollment_here("peer-1", "  \t"))));
  EXPECT_EQ(secrets_.store->entries(), before);
  EXPECT_EQ(stored_column("label"), "Desk");
}

// A credential typed under a peer id it was not issued to (a slip of the
// keyboard), or a text that is no credential, or one without a peer id to
// store it under, is refused before anything is stored or deleted: the stored
// peer keeps its credential, its link key, its rows and its policy.
TEST_F(MeshWorkerTest, ACredentialThatIsNotForThePeerIdTypedChangesNothing) {
  const struct {
    const char* peer_id;
    std::string credential;
    const char* failure;
  } cases[] = {
      {"peer-l", peer_token("peer-1"),
       "o par não foi salvo: a credencial colada é de outro Peer ID — confira o Peer ID "
       "digitado."},
      {"peer-2", peer_token("peer-1"),
       "o par não foi salvo: a credencial colada é de outro Peer ID — confira o Peer ID "
       "digitado."},
      {"peer-2", "not a credential at all",
       "o par não foi salvo: o texto colado não é uma credencial de par da malha."},
      {"   ", peer_token("peer-1"), "o par não foi salvo: falta o Peer ID da credencial."},
  };
  RecordingLogger logger;
  store_leased_peer();
  mesh_.set_default_sync_reply(Reply::empty(503));  // the rounds change nothing
  const auto before = secrets_.store->entries();
  auto first = start();
  ASSERT_TRUE(first && first->policy);
  // A 503 answers each round, so the status after every refused save must still show the stored
  // peer, its token and its version-3 policy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer_id);
    std::vector<std::string> failures;
    auto status = after(save(enrollment_here(c.peer_id, c.credential)), &failures);
    ASSERT_TRUE(status);
    EXPECT_EQ(failures, std::vector<std::string>{c.failure});
    EXPECT_EQ(secrets_.store->entries(), before);
    EXPECT_EQ(status->peer.peer_id, "peer-1");
    EXPECT_TRUE(status->has_credential);
    ASSERT_TRUE(status->policy);
    EXPECT_EQ(status->policy->policy_version, 3u);
    EXPECT_EQ(stored_column("peer_id"), "peer-1");
    EXPECT_EQ(stored_column("has_lease"), "1");
    EXPECT_EQ(stored_grants().size(), 1u);
  }
  // The log names the refusal, never the credential.
  for (const auto& line : logger.messages(log::Level::Error, mw::kMeshRuntimeLogTarget)) {
    EXPECT_EQ(line.find(std::string(43, 'A')), std::string::npos) << line;
  }
  // The slip put right, the credential for the id typed is saved.
  auto fixed = after(save(enrollment_here("peer-2", peer_token("peer-2"))));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->peer.peer_id, "peer-2");
  EXPECT_EQ(secrets_.store->entries(),
            (std::map<std::string, std::string>{{"mesh-token:peer-2", peer_token("peer-2")}}));
}

TEST_F(MeshWorkerTest, AnEnrollmentWithACredentialOfAnotherPeerIsAnsweredFalse) {
  ASSERT_TRUE(start());
  // The id and the credential disagree, so the reply is false and nothing is written. No round
  // runs, since no peer is held.
  auto request = mw::make_enroll_request(enrollment_here("peer-2", peer_token("peer-1")),
                                         core::steady_deadline_after(kEventWait));
  std::vector<std::string> failures;
  ASSERT_TRUE(after(std::move(request.command), &failures));
  EXPECT_FALSE(mw::await_enroll_reply(request.reply, *request.settlement));
  EXPECT_EQ(failures,
            std::vector<std::string>{pairing_refusal_text(PairingRefusal::AnotherPeerId)});
  EXPECT_FALSE(has_peer_row());
  EXPECT_TRUE(secrets_.store->entries().empty());
  EXPECT_EQ(mesh_.sync_count(), 0u);
}

TEST_F(MeshWorkerTest, ARefusedCredentialWriteChangesNothingButTheRoundStillRuns) {
  store_leased_peer();
  // Refused secret writes stop the save before the rows change. The status's round still runs for
  // the held peer-1.
  secrets_.store->refuse_writes(true);
  ASSERT_TRUE(start());
  std::vector<std::string> failures;
  auto status = after(save(enrollment_here("peer-2", peer_token("peer-2"))), &failures);
  ASSERT_TRUE(status);
  EXPECT_EQ(failures,
            std::vector<std::string>{"não foi possível guardar a credencial no cofre do sistema."});
  EXPECT_EQ(status->peer.peer_id, "peer-1");
  EXPECT_EQ(stored_column("peer_id"), "peer-1");
  EXPECT_EQ(mesh_.synced_peer_ids(), std::vector<std::string>{"peer-1"});
}

TEST_F(MeshWorkerTest, RowsThatCannotBeWrittenPutTheCredentialStoreBack) {
  RecordingLogger logger;
  store_leased_peer();
  ASSERT_TRUE(start());
  // The trigger aborts every UPDATE of mesh_peer. The secret writes for each save below succeed,
  // but the row write fails after them, so the worker must undo those writes.
  ASSERT_TRUE(store().connection().exec(
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON mesh_peer BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); END"));

  std::vector<std::string> failures;
  // The same peer: its old credential comes back.
  auto same = after(save(enrollment_here("peer-1", peer_token("peer-1", 'B'))), &failures);
  ASSERT_TRUE(same);
  EXPECT_EQ(stored_secret("mesh-token:peer-1"), peer_token("peer-1"));
  // Another peer: its new entries go.
  ASSERT_TRUE(secrets_.store->write("", "mesh-key:peer-2", "stale key"));
  auto other = after(save(enrollment_here("peer-2", peer_token("peer-2"))), &failures);
  ASSERT_TRUE(other);
  EXPECT_FALSE(stored_secret("mesh-token:peer-2"));
  EXPECT_FALSE(stored_secret("mesh-key:peer-2"));
  EXPECT_EQ(stored_secret("mesh-key:peer-1"), "link key");
  EXPECT_EQ(other->peer.peer_id, "peer-1");
  // Each failed save gives one Failure text and one error log line, and the log line carries the
  // context followed by the error.
  EXPECT_EQ(failures, (std::vector<std::string>{"não foi possível salvar o pareamento da malha.",
                                                "não foi possível salvar o pareamento da malha."}));
  const auto errors = logger.messages(log::Level::Error, mw::kMeshRuntimeLogTarget);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("não foi possível salvar o pareamento da malha: "))
      << errors[0];
}

TEST_F(MeshWorkerTest, AnEnrollmentIsAnsweredAndSyncedWhenSaved) {
  ASSERT_TRUE(start());
  auto request = mw::make_enroll_request(enrollment_here("peer-1", peer_token("peer-1")),
                                         core::steady_deadline_after(kEventWait));
  // The saved enrollment is answered true, and a round runs at once with the new token, setting
  // last_sync_ms to the fake clock's kNow.
  auto status = after(std::move(request.command));
  ASSERT_TRUE(status);
  EXPECT_TRUE(mw::await_enroll_reply(request.reply, *request.settlement));
  EXPECT_EQ(mesh_.synced_peer_ids(), std::vector<std::string>{"peer-1"});
  EXPECT_EQ(status->last_sync_ms, kNow);
  EXPECT_EQ(stored_secret("mesh-token:peer-1"), peer_token("peer-1"));
}

TEST_F(MeshWorkerTest, AFailedEnrollmentIsAnsweredFalseWithoutARound) {
  // The credential write is refused, so the enrollment is answered false and no round follows.
  secrets_.store->refuse_writes(true);
  ASSERT_TRUE(start());
  auto request = mw::make_enroll_request(enrollment_here("peer-1", peer_token("peer-1")),
                                         core::steady_deadline_after(kEventWait));
  std::vector<std::string> failures;
  ASSERT_TRUE(after(std::move(request.command), &failures));
  EXPECT_FALSE(mw::await_enroll_reply(request.reply, *request.settlement));
  EXPECT_EQ(mesh_.sync_count(), 0u);
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(MeshWorkerTest, AnEnrollmentPastItsDeadlineIsNotSaved) {
  RecordingLogger logger;
  ASSERT_TRUE(start());
  // Arrives after the deadline.
  auto late = mw::make_enroll_request(enrollment_here("peer-1", peer_token("peer-1")),
                                      std::chrono::steady_clock::now());
  ASSERT_TRUE(after(std::move(late.command)));
  EXPECT_FALSE(mw::await_enroll_reply(late.reply, *late.settlement));
  // Abandoned while the worker was saving it: rolled back before the commit.
  auto abandoned = mw::make_enroll_request(enrollment_here("peer-2", peer_token("peer-2")),
                                           core::steady_deadline_after(kEventWait));
  // Abandoned before it is sent: the worker finds the settlement abandoned and rolls the save
  // back, so neither enrollment leaves a row, an entry or a round.
  ASSERT_TRUE(abandoned.settlement->abandon());
  auto status = after(std::move(abandoned.command));
  ASSERT_TRUE(status);
  EXPECT_FALSE(mw::await_enroll_reply(abandoned.reply, *abandoned.settlement));

  EXPECT_FALSE(has_peer_row());
  EXPECT_TRUE(secrets_.store->entries().empty());
  EXPECT_FALSE(status->peer.paired);
  EXPECT_EQ(mesh_.sync_count(), 0u);
  EXPECT_EQ(logger.messages(log::Level::Warn, mw::kMeshRuntimeLogTarget),
            std::vector<std::string>{"enrollment arrived after its deadline; not saved"});
}

TEST_F(MeshWorkerTest, UnpairClearsTheRowsAndTheEntriesWithoutARound) {
  store_leased_peer();
  ASSERT_TRUE(start());
  // Unpair deletes the row, the grants and both entries, and the status falls back to the default
  // peer with no policy and no credential. No round runs.
  auto status = after(cmd::Unpair{});
  ASSERT_TRUE(status);
  EXPECT_FALSE(has_peer_row());
  EXPECT_TRUE(stored_grants().empty());
  EXPECT_TRUE(secrets_.store->entries().empty());
  EXPECT_EQ(status->peer, core::store::default_mesh_peer());
  EXPECT_FALSE(status->policy);
  EXPECT_FALSE(status->has_credential);
  EXPECT_EQ(mesh_.sync_count(), 0u);
}

TEST_F(MeshWorkerTest, UnpairWithAStoreThatRefusesKeepsEverything) {
  store_leased_peer();
  // Refused removals stop the unpair before the rows go, so the peer, its grant, its policy and
  // both entries stay.
  secrets_.store->refuse_removals(true);
  ASSERT_TRUE(start());
  std::vector<std::string> failures;
  auto status = after(cmd::Unpair{}, &failures);
  ASSERT_TRUE(status);
  EXPECT_EQ(failures, std::vector<std::string>{"não foi possível remover a credencial do cofre."});
  EXPECT_TRUE(has_peer_row());
  EXPECT_EQ(stored_grants(), std::vector<std::string>{"live clipboard:send"});
  EXPECT_EQ(status->peer.peer_id, "peer-1");
  EXPECT_TRUE(status->policy);
  EXPECT_EQ(secrets_.store->entries().size(), 2u);
}

TEST_F(MeshWorkerTest, AfterShutdownEveryCommandIsDroppedWithAnError) {
  RecordingLogger logger;
  ASSERT_TRUE(start());
  worker_->runtime.send(cmd::Shutdown{});
  ASSERT_TRUE(worker_->thread.join_for(kEventWait));
  // After the join the worker's end of the events is closed, so next_status returns nothing
  // instead of waiting.
  EXPECT_FALSE(next_status(events()));  // the worker's end of the events closed
  // Both sends after the join are dropped, each with its own error line.
  worker_->runtime.send(cmd::SyncNow{});
  worker_->runtime.send(save(enrollment_here("peer-1", "")));
  EXPECT_EQ(logger.messages(log::Level::Error, mw::kMeshRuntimeLogTarget),
            (std::vector<std::string>{"mesh worker is gone; command dropped",
                                      "mesh worker is gone; command dropped"}));
  worker_.reset();
}

}  // namespace
}  // namespace j4::peer
