/*
 * Tests run_space_activation and the thread that runs it, against fakes of the account API and the
 * mesh service, with FakeMeshWorker standing in for the mesh worker. The fixture points the
 * settings at its fakes and sets an hour-long save wait, so in most tests only the worker's answer
 * ends that wait. The tests check the requests each service receives, what the worker is handed,
 * the error code of each failure, and whether a peer that was not saved is deleted. They also
 * check the log events, and that no token or credential shows up in any log record.
 */
#include "account/space_activation.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "account/login_thread_test_support.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/mesh_worker/mesh_messages.hpp"
#include "testing/account_api_fake.hpp"
#include "testing/hang_bound.hpp"
#include "testing/mesh_service_fake.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scoped_env.hpp"

namespace j4::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountApiFake;
using testing::AccountEndpoint;
using testing::MeshServiceFake;
using testing::Reply;
namespace mw = core::mesh_worker;

using j4::testing::kHangBound;
// The token the account fake expects. It is also checked in the Bearer header and searched for in
// the log records.
const std::string kAccessToken = "user-access-token";

// A peer credential for `peer_id`: the peer-token prefix, the id, an underscore and 43 characters.
// For example, credential("peer-9") is the prefix followed by "peer-9_kkk…k". Pairing it with the
// peer id "peer-8" or "Peer-9" gives peer_mismatch.
std::string credential(std::string_view peer_id) {
  return std::string(core::mesh::peer_token_prefix()) + std::string(peer_id) + "_" +
         std::string(43, 'k');
}

// A stand-in for the mesh worker: records every Enroll and answers it with
// `answer`, or, without one, keeps it unanswered until the worker goes.
class FakeMeshWorker {
 public:
  // Makes a mesh runtime, keeps it, and serves its command channel on a thread that records each
  // Enroll under the mutex.
  explicit FakeMeshWorker(std::optional<bool> answer) {
    auto [runtime, channels] = mw::MeshRuntime::make();
    runtime_.emplace(std::move(runtime));
    thread_ = std::thread([this, answer, commands = std::move(channels.commands)]() mutable {
      // The loop ends on Shutdown, or when recv gives nothing.
      while (auto command = commands.recv()) {
        if (std::holds_alternative<mw::mesh_command::Shutdown>(*command)) return;
        auto* enroll = std::get_if<mw::mesh_command::Enroll>(&*command);
        // Commands other than Enroll are ignored.
        if (enroll == nullptr) continue;
        std::lock_guard lock(mutex_);
        enrollments_.push_back(enroll->enrollment);
        // An unanswered Enroll is kept in held_ together with its reply sender. The activation's
        // wait therefore lasts until its deadline, instead of ending at once as it would if the
        // command were dropped.
        if (!answer) {
          held_.push_back(std::move(*enroll));
          continue;
        }
        // A worker that saves claims the settlement before it replies true, and the test expects
        // that claim to succeed. A refusal replies false without claiming anything.
        if (*answer) {
          EXPECT_TRUE(enroll->settlement->begin_commit());
        }
        enroll->reply.send(*answer);
      }
    });
  }
  // The order matters: resetting the runtime sends Shutdown, which ends the loop, and only then
  // does join return. The held commands are destroyed after the thread has stopped.
  ~FakeMeshWorker() {
    runtime_.reset();  // Shutdown
    thread_.join();
  }

  // Valid only while runtime_ holds the runtime, that is, until the destructor runs.
  mw::MeshCommandSender sender() const { return runtime_->command_sender(); }
  std::vector<mw::MeshEnrollment> enrollments() const {
    std::lock_guard lock(mutex_);
    return enrollments_;
  }
  // Whether the worker could still commit the first enrollment it holds.
  bool may_still_commit() {
    std::lock_guard lock(mutex_);
    return !held_.empty() && held_.front().settlement->begin_commit();
  }

 private:
  // Guards enrollments_ and held_, which are shared between the worker thread and the test's
  // calls. It is mutable so that the const enrollments() can lock it.
  mutable std::mutex mutex_;
  std::vector<mw::MeshEnrollment> enrollments_;
  std::vector<mw::mesh_command::Enroll> held_;
  // Optional so that the destructor can end the runtime before it joins the thread.
  std::optional<mw::MeshRuntime> runtime_;
  std::thread thread_;
};

class SpaceActivationTest : public ::testing::Test {
 protected:
  SpaceActivationTest() {
    account_.set_spaces("[]");  // the activation never reads it
    // The activation of space-1 yields this token, and the mesh fake accepts only the tokens it is
    // given here.
    mesh_.accept_space_token("space-token:space-1");
  }

  AccountLinkSettings settings() const {
    AccountLinkSettings settings;
    settings.account_api = account_.base_url();
    settings.mesh_api = mesh_.base_url();
    settings.enrollment_save_wait = std::chrono::hours(1);  // only an answer ends the wait
    return settings;
  }

  // The second of two Spaces chosen, unless `index` says otherwise.
  static SpaceActivation activation(std::string space_id = "space-1", std::size_t index = 1) {
    SpaceActivation activation;
    activation.signed_in.access_token = kAccessToken;
    // Two Spaces with different labels, so space_label shows which one was chosen. Index 1 picks
    // "Casa"; index 2 lies outside the list and gives space_missing.
    activation.signed_in.spaces = {{"space-0", "Trabalho"}, {std::move(space_id), "Casa"}};
    activation.space_index = index;
    activation.computer_name = "Desk of Ana";
    return activation;
  }

  // Runs on the calling thread with cancel_. outcome_of cancels through cancel_flag_ instead, so
  // the two cancel sources are set separately.
  LoginResult<void> activate(mw::MeshCommandSender mesh,
                             const SpaceActivation& input = activation()) {
    return run_space_activation(settings(), input, mesh, cancel_);
  }

  // The thread body run to its one outcome.
  SignInOutcome outcome_of(mw::MeshCommandSender mesh, const SpaceActivation& input) {
    auto [tx, rx] = core::make_channel<SignInOutcome>();
    auto thread =
        start_space_activation(settings(), input, std::move(mesh), std::move(tx), cancel_flag_);
    // Gives up after kHangBound, so a thread that never sends an outcome fails the test instead of
    // hanging it.
    return await_one_outcome(thread, rx, kHangBound);
  }

  std::vector<std::string> events(log::Level level) const {
    return logger_.messages(level, "j4_diagnostics");
  }

  testing::ScopedEnv env_ = testing::ScopedEnv::without_proxies();
  testing::RecordingLogger logger_;
  // The StopSignal for direct calls; cancel_flag_ is the one the thread reads.
  core::StopSignal cancel_;
  CancelFlag cancel_flag_ = make_cancel_flag();
  AccountApiFake account_{kAccessToken, "user-1"};
  MeshServiceFake mesh_;
};

TEST_F(SpaceActivationTest, ActivatesEnrollsAndHandsThePeerToTheWorker) {
  FakeMeshWorker worker(true);
  auto done = activate(worker.sender());
  ASSERT_TRUE(done) << done.error().error.display();

  const auto activations = account_.requests(AccountEndpoint::Activate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].target, "/user/v1/spaces/space-1/activate");
  EXPECT_EQ(activations[0].header("authorization"), "Bearer " + kAccessToken);

  const auto enrollments = mesh_.enrollment_requests();
  ASSERT_EQ(enrollments.size(), 1u);
  // The Space token the activation returned authorizes the enrollment.
  EXPECT_EQ(enrollments[0].header("authorization"), "Bearer space-token:space-1");
  EXPECT_EQ(enrollments[0].header("content-type"), "application/json");
  EXPECT_EQ(enrollments[0].body,
            R"({"kind":"desktop","label":"Desk of Ana","os":"linux","profile":"open"})");

  const auto issued = mesh_.issued_peers();
  ASSERT_EQ(issued.size(), 1u);
  mw::MeshEnrollment expected;
  expected.base_url = mesh_.base_url();
  expected.peer_id = issued[0].peer_id;
  expected.label = "Desk of Ana";
  expected.space_label = "Casa";
  expected.token = issued[0].token;
  expected.open = true;
  expected.active = true;
  // Exactly one enrollment reached the worker, carrying the issued peer and the label of the
  // chosen Space.
  EXPECT_EQ(worker.enrollments(), std::vector<mw::MeshEnrollment>{expected});
  // A saved peer is not deleted.
  EXPECT_TRUE(mesh_.deletion_requests().empty());

  EXPECT_EQ(events(log::Level::Info),
            (std::vector<std::string>{"space_activation_started", "mesh_enrollment_started",
                                      "mesh_enrollment_created"}));
  // Checks each secret, and also the part of the credential after its first underscore. A record
  // holding only that part therefore fails too.
  for (const auto& record : logger_.records()) {
    for (const std::string& secret :
         {kAccessToken, std::string("space-token:space-1"), issued[0].token,
          issued[0].token.substr(issued[0].token.find('_') + 1)}) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
  }
}

TEST_F(SpaceActivationTest, TheSpaceIdGoesIntoThePathAsOneEncodedSegment) {
  // The id must stay one path segment. "/" becomes %2F, the space %20, "?" %3F and "#" %23, while
  // "é" becomes its UTF-8 bytes %C3%A9. The dots stay literal.
  const std::string odd_id = "../a b?c#d/é";
  mesh_.accept_space_token("space-token:" + odd_id);
  FakeMeshWorker worker(true);
  auto done = activate(worker.sender(), activation(odd_id));
  ASSERT_TRUE(done) << done.error().error.display();
  const auto activations = account_.requests(AccountEndpoint::Activate);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].target, "/user/v1/spaces/..%2Fa%20b%3Fc%23d%2F%C3%A9/activate");
}

TEST_F(SpaceActivationTest, RepliesWithoutWhatTheyMustHoldFailWithoutDeletingThePeer) {
  const struct {
    const char* name;
    bool at_enrollment;  // the enrollment's reply, else the activation's
    Reply reply;
    const char* code;
  } cases[] = {
      {"no Space token", false, Reply::json(R"({"token":"t"})"), "missing_scoped_token"},
      {"a Space token that is no text", false, Reply::json(R"({"access_token":7})"),
       "missing_scoped_token"},
      {"no peer", true, Reply::json(R"({"token":")" + credential("peer-9") + "\"}"),
       "missing_peer"},
      {"a peer id that is no text", true,
       Reply::json(R"({"peer":{"peerId":9},"token":")" + credential("peer-9") + "\"}"),
       "missing_peer"},
      {"the token inside the peer", true,
       Reply::json(R"({"peer":{"peerId":"peer-9","token":")" + credential("peer-9") + "\"}}"),
       "missing_peer_token"},
      {"a token of another form", true,
       Reply::json(R"({"peer":{"peerId":"peer-9"},"token":"peer-9:secret"})"), "bad_peer_token"},
      {"a token of another peer", true,
       Reply::json(R"({"peer":{"peerId":"peer-9"},"token":")" + credential("peer-8") + "\"}"),
       "peer_mismatch"},
      {"a peer id that differs in case", true,
       Reply::json(R"({"peer":{"peerId":"Peer-9"},"token":")" + credential("peer-9") + "\"}"),
       "peer_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case, so that one case's queued reply and recorded requests do not
    // carry into the next.
    AccountApiFake account(kAccessToken, "user-1");
    MeshServiceFake mesh;
    if (c.at_enrollment) {
      mesh.push_enrollment_reply(c.reply);
    } else {
      account.push_reply(AccountEndpoint::Activate, c.reply);
    }
    AccountLinkSettings settings = this->settings();
    settings.account_api = account.base_url();
    settings.mesh_api = mesh.base_url();
    FakeMeshWorker worker(true);
    mw::MeshCommandSender sender = worker.sender();
    auto done = run_space_activation(settings, activation(), sender, cancel_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.code_text(), c.code);
    // A reply that is missing what it must hold stops before the worker. No peer is deleted, and
    // the enrollment call is made only when the faulty reply is the enrollment's own.
    EXPECT_TRUE(worker.enrollments().empty());
    EXPECT_TRUE(mesh.deletion_requests().empty());
    EXPECT_EQ(mesh.enrollment_requests().size(), c.at_enrollment ? 1u : 0u);
  }
}

TEST_F(SpaceActivationTest, APeerTheWorkerDoesNotSaveIsDeletedAtTheService) {
  const struct {
    const char* name;
    // A null worker stands for one that has ended.
    std::function<std::unique_ptr<FakeMeshWorker>()> worker;
  } cases[] = {
      // Both come at once, not after the hour-long wait.
      {"the worker refuses the save", [] { return std::make_unique<FakeMeshWorker>(false); }},
      {"the worker has ended", [] { return std::unique_ptr<FakeMeshWorker>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeshServiceFake mesh;
    AccountApiFake account(kAccessToken, "user-1");
    AccountLinkSettings settings = this->settings();
    settings.account_api = account.base_url();
    settings.mesh_api = mesh.base_url();
    auto worker = c.worker();
    mw::MeshCommandSender sender;
    std::optional<mw::MeshRuntime> ended;
    if (worker) {
      sender = worker->sender();
    } else {
      // The channels from the structured binding are destroyed at the closing brace, so a command
      // sent later is dropped along with its reply sender. The runtime lives on in `ended`, which
      // keeps the sender usable.
      auto [runtime, channels] = mw::MeshRuntime::make();
      sender = runtime.command_sender();
      ended.emplace(std::move(runtime));
    }  // the ended worker's channels are gone here

    auto done = run_space_activation(settings, activation(), sender, cancel_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.code_text(), "mesh_enrollment_save_failed");
    const auto issued = mesh.issued_peers();
    ASSERT_EQ(issued.size(), 1u);
    const auto deletions = mesh.deletion_requests();
    ASSERT_EQ(deletions.size(), 1u);
    // The deletion names the issued peer in its path and is authorized with the same Space token.
    EXPECT_EQ(deletions[0].target, "/user/v1/peers/" + issued[0].peer_id);
    EXPECT_EQ(deletions[0].header("authorization"), "Bearer space-token:space-1");
  }
}

TEST_F(SpaceActivationTest, AWorkerSilentPastTheWaitMayNoLongerSaveAndThePeerIsDeleted) {
  // The worker holds the Enroll without answering, so only the 50 ms deadline ends the wait.
  FakeMeshWorker worker(std::nullopt);
  AccountLinkSettings settings = this->settings();
  settings.enrollment_save_wait = 50ms;
  mw::MeshCommandSender sender = worker.sender();
  auto done = run_space_activation(settings, activation(), sender, cancel_);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().error.code_text(), "mesh_enrollment_save_failed");
  // "peer-1" is the first peer id the mesh fake issues.
  EXPECT_EQ(mesh_.deleted_peer_ids(), std::vector<std::string>{"peer-1"});
  // Once the wait has timed out, begin_commit on the held settlement fails, so the worker can no
  // longer save a peer that was already deleted.
  EXPECT_FALSE(worker.may_still_commit());
}

TEST_F(SpaceActivationTest, ADeletionThatFailsLeavesTheSaveFailure) {
  // A deletion answered with 500 and a JSON error, and one answered with an empty 404.
  for (Reply reply : {Reply::json(R"({"error":"boom"})", 500), Reply::empty(404)}) {
    mesh_.push_deletion_reply(reply);
    FakeMeshWorker worker(false);
    auto done = activate(worker.sender());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.code_text(), "mesh_enrollment_save_failed");
    // The failure reports the save failure, with status 0 and not the status of the deletion's
    // reply.
    EXPECT_EQ(done.error().http_status, 0);
  }
  // One deletion for each round of the loop.
  EXPECT_EQ(mesh_.deletion_requests().size(), 2u);
}

TEST_F(SpaceActivationTest, NothingIsCalledForACancelledAttemptOrAMissingSpace) {
  FakeMeshWorker worker(true);
  // Index 2 is outside the two-entry list. Cancelling comes later, so each check meets one cause
  // alone.
  auto missing = activate(worker.sender(), activation("space-1", 2));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error.code_text(), "space_missing");

  cancel_.request_stop();
  auto cancelled = activate(worker.sender());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().error.code_text(), "cancelled");
  // Neither failure reached either service.
  EXPECT_TRUE(account_.requests(AccountEndpoint::Activate).empty());
  EXPECT_TRUE(mesh_.enrollment_requests().empty());
}

TEST_F(SpaceActivationTest, TheThreadSendsOneOutcomeAndLogsOnlyTheFailureStatus) {
  {
    FakeMeshWorker worker(true);
    const SignInOutcome outcome = outcome_of(worker.sender(), activation());
    EXPECT_TRUE(std::holds_alternative<sign_in_outcome::Enrolled>(outcome));
    // A run that succeeds logs no warning.
    EXPECT_TRUE(events(log::Level::Warn).empty());
  }
  const struct {
    const char* name;
    std::function<void()> change;
    const char* warning;
  } cases[] = {
      {"activation 403",
       [&] { account_.push_reply(AccountEndpoint::Activate, Reply::json("{}", 403)); },
       "login_or_enrollment_failed status=403"},
      {"enrollment 409",
       [&] { mesh_.push_enrollment_reply(Reply::json(R"({"error":"conflict"})", 409)); },
       "login_or_enrollment_failed status=409"},
      {"enrollment redirect",
       [&] { mesh_.push_enrollment_reply(Reply::redirect(mesh_.base_url() + "/elsewhere")); },
       "login_or_enrollment_failed status=0"},
      {"peer mismatch",
       [&] {
         mesh_.push_enrollment_reply(Reply::json(R"({"peer":{"peerId":"peer-9"},"token":")" +
                                                 credential("peer-8") + "\"}"));
       },
       "login_or_enrollment_failed status=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Queues a reply on the fixture's fakes before this round's run.
    c.change();
    FakeMeshWorker worker(true);
    const SignInOutcome outcome = outcome_of(worker.sender(), activation());
    EXPECT_TRUE(std::holds_alternative<sign_in_outcome::Failed>(outcome));
    // Only the status reaches the warning. A redirect and a peer mismatch both log status 0.
    EXPECT_EQ(events(log::Level::Warn).back(), c.warning);
  }

  // A cancelled attempt logs that it was cancelled, not a failure.
  const std::size_t warnings = events(log::Level::Warn).size();
  // Set before the thread starts. The run then fails with "cancelled", and the thread logs
  // login_cancelled at info level, not a warning.
  cancel_flag_->request_stop();
  FakeMeshWorker worker(true);
  const SignInOutcome outcome = outcome_of(worker.sender(), activation());
  EXPECT_TRUE(std::holds_alternative<sign_in_outcome::Failed>(outcome));
  EXPECT_EQ(events(log::Level::Info).back(), "login_cancelled");
  EXPECT_EQ(events(log::Level::Warn).size(), warnings);
}

}  // namespace
}  // namespace j4::account
