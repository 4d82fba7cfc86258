/*
 * Checks that AudioThread::join passes back a success or an error status unchanged, and that an
 * exception thrown by the body becomes audio_worker_failed.
 */
#include "portable/audio_thread.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace j4::portable {
namespace {

TEST(AudioThread, JoinGivesWhatTheBodyReturned) {
  auto ok = AudioThread::start([] { return core::Status{}; });
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->join().has_value());

  auto failed = AudioThread::start([]() -> core::Status { return core::fail_code("audio_x"); });
  ASSERT_TRUE(failed.has_value());
  const core::Status result = failed->join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "audio_x");
}

TEST(AudioThread, AnExceptionBecomesAudioWorkerFailed) {
  auto thrown = AudioThread::start([]() -> core::Status { throw std::runtime_error("secret"); });
  ASSERT_TRUE(thrown.has_value());
  const core::Status result = thrown->join();
  ASSERT_FALSE(result.has_value());
  // The exception's message "secret" does not appear: the error shows only the bare code.
  EXPECT_EQ(result.error(), audio_worker_failed_error());
  EXPECT_EQ(result.error().display(), "audio_worker_failed");
}

}  // namespace
}  // namespace j4::portable
