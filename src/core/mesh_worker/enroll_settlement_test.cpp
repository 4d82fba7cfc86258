/*
 * Tests the race between the worker's begin_commit and the activation's abandon: whichever side
 * moves the state first keeps winning on repeat calls. It also checks what await_enroll_reply
 * returns in four cases: a reply before the deadline, a deadline already passed with no commit, a
 * commit begun before the deadline whose answer arrives late, and an Enroll destroyed unanswered.
 */
#include "core/mesh_worker/enroll_settlement.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/mesh_worker/mesh_messages.hpp"
#include "core/util/clock.hpp"

namespace j4::core::mesh_worker {
namespace {

using namespace std::chrono_literals;

EnrollRequest request_until(EnrollSettlement::TimePoint deadline) {
  MeshEnrollment enrollment;
  enrollment.peer_id = "p1";
  return make_enroll_request(std::move(enrollment), deadline);
}

mesh_command::Enroll& enroll_of(EnrollRequest& request) {
  return std::get<mesh_command::Enroll>(request.command);
}

TEST(EnrollSettlement, OnlyOneSideWins) {
  EnrollSettlement committed(std::chrono::steady_clock::now());
  EXPECT_TRUE(committed.begin_commit());
  // Once the commit has won, asking again still says yes, and the activation can no longer
  // abandon.
  EXPECT_TRUE(committed.begin_commit());
  EXPECT_FALSE(committed.abandon());

  EnrollSettlement abandoned(std::chrono::steady_clock::now());
  EXPECT_TRUE(abandoned.abandon());
  EXPECT_TRUE(abandoned.abandon());
  EXPECT_FALSE(abandoned.begin_commit());
}

TEST(EnrollSettlement, AReplyBeforeTheDeadlineIsTheAnswer) {
  for (bool saved : {true, false}) {
    auto request = request_until(steady_deadline_after(60s));
    // The thread holds a reference into `request`, which stays alive until the join below.
    std::thread worker([&enroll = enroll_of(request), saved] {
      if (saved) {
        // Only a worker that saves must win begin_commit first; a false answer needs no commit.
        EXPECT_TRUE(enroll.settlement->begin_commit());
      }
      enroll.reply.send(saved);
    });
    EXPECT_EQ(await_enroll_reply(request.reply, *request.settlement), saved);
    worker.join();
  }
}

TEST(EnrollSettlement, PastTheDeadlineTheEnrollmentIsAbandonedAndTheWorkerMayNotCommit) {
  // A deadline of now is already past when await_enroll_reply checks it, so no reply is ever
  // waited for.
  auto request = request_until(std::chrono::steady_clock::now());
  EXPECT_FALSE(await_enroll_reply(request.reply, *request.settlement));
  EXPECT_FALSE(enroll_of(request).settlement->begin_commit());
}

TEST(EnrollSettlement, ACommitUnderWayAtTheDeadlineIsWaitedFor) {
  auto request = request_until(std::chrono::steady_clock::now());
  auto& enroll = enroll_of(request);
  // The commit wins before the wait starts, so the abandon at the deadline fails and the await
  // must keep waiting past it for the reply sent 50 ms later.
  ASSERT_TRUE(enroll.settlement->begin_commit());
  // The answer comes only after the activation's deadline has passed.
  std::thread worker([&enroll] {
    std::this_thread::sleep_for(50ms);
    enroll.reply.send(true);
  });
  EXPECT_TRUE(await_enroll_reply(request.reply, *request.settlement));
  worker.join();
}

TEST(EnrollSettlement, AWorkerThatDropsTheCommandUnansweredGivesFalse) {
  auto request = request_until(steady_deadline_after(60s));
  // Replacing the command destroys the Enroll and the reply sender that make_enroll_request moved
  // into it, so the receiver sees the channel closed.
  request.command = mesh_command::Shutdown{};  // the Enroll, with its reply sender, is gone
  EXPECT_FALSE(await_enroll_reply(request.reply, *request.settlement));
}

}  // namespace
}  // namespace j4::core::mesh_worker
