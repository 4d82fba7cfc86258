#pragma once
// For tests of the sign-in and activation threads: the one outcome of a
// started attempt, waited for with a bound that only catches a hang.

#include <gtest/gtest.h>

#include <chrono>

#include "account/sign_in_outcome.hpp"
#include "core/util/channel.hpp"
#include "core/util/thread.hpp"

namespace j4::account {

// The outcome `outcome` receives, after which the thread must end; a missing
// or a second outcome fails the test (and gives Failed).
inline SignInOutcome await_one_outcome(core::Result<core::Thread>& thread,
                                       core::Receiver<SignInOutcome>& outcome,
                                       std::chrono::milliseconds hang) {
  EXPECT_TRUE(thread);
  auto received = outcome.recv_for(hang);
  EXPECT_TRUE(received) << "no outcome";
  if (thread) {
    EXPECT_TRUE(thread->join_for(hang));
  }
  EXPECT_FALSE(outcome.try_recv()) << "a second outcome";
  return received.value_or(sign_in_outcome::Failed{});
}

}  // namespace j4::account
