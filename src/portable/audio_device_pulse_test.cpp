/*
 * Exercises the PulseAudio backend against a test server that the fixture starts for each test.
 * The tests cover several paths: loopback capture in each null sink's rate and channel count, a
 * tone played on a sink coming back as blocks at the expected level, rendered blocks reaching a
 * recording of the sink, real-time scheduling of the opening and client threads, playback buffer
 * size by scheduling, and the error given when no server is reachable. Streams are driven through
 * the capture and render loops on background threads, each ended through its stop flag.
 */
#include "portable/audio_device_pulse.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <thread>

#include "portable/audio_loops.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/stop_flag.hpp"
#include "testing/pulse_test_server.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;
using j4::testing::PulseTestServer;
using j4::testing::RecordingLevel;
using testing::Background;

class PulseBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = PulseTestServer::start(why);
    // Inside the test session a missing server is a failure; anywhere else the test is skipped,
    // since only that session provides one.
    if (!server_) {
      if (j4::testing::in_test_session()) FAIL() << "no PulseAudio server for the test: " << why;
      GTEST_SKIP() << "no PulseAudio server (" << why << "); runs inside scripts/test-session";
    }
  }

  std::unique_ptr<PulseTestServer> server_;
  // The test's own thread opens streams; it stays as it is.
  std::shared_ptr<AudioBackend> backend_ = make_pulse_audio_backend({.realtime_threads = false});
  // Shared with the loop threads by copy; run_audio_render sets it when it ends, so a test that
  // runs a loop uses it only once.
  StopFlag stop_ = make_stop_flag();
};

TEST_F(PulseBackendTest, CapturesTheDefaultSinkAsFloatAtItsRateAndChannels) {
  for (const j4::testing::NullSink& sink : PulseTestServer::kSinks) {
    SCOPED_TRACE(sink.name);
    ASSERT_TRUE(server_->set_default_sink(sink.name));
    auto capture = backend_->open_loopback_capture(*stop_);
    ASSERT_TRUE(capture.has_value()) << capture.error().display();
    ASSERT_NE(*capture, nullptr);
    // Capture is always float whatever the sink's own encoding, while rate and channels follow the
    // default sink just chosen.
    EXPECT_EQ((*capture)->format(), (MixFormat{sink.rate, sink.channels, SampleEncoding::Float32}));
  }
}

TEST_F(PulseBackendTest, ATonePlayedOnTheDefaultSinkIsCapturedAsBlocks) {
  // Integer sinks of 24 and 32 bits, as much hardware has, are captured too.
  for (const j4::testing::NullSink& sink : PulseTestServer::kSinks) {
    SCOPED_TRACE(sink.name);
    ASSERT_TRUE(server_->set_default_sink(sink.name));
    // A fresh flag for each sink, because run_loopback_capture sets the flag it is given when it
    // ends; a reused flag would stop the next sink's capture at once.
    const StopFlag stop = make_stop_flag();
    auto [sender, receiver] = core::make_bounded_channel<CaptureItem>(kAudioChannelCapacity);
    Background<core::Status> capture(
        [backend = backend_, sender = std::move(sender), stop]() mutable {
          return run_loopback_capture(*backend, std::move(sender), *stop);
        });
    auto tone = server_->play_tone(sink.name, 30.0, 0.5);
    ASSERT_TRUE(tone.has_value());

    float loudest = 0.0F;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Reads until some sample reaches 0.3 or 20 s pass; a second with no block just tries again.
    while (loudest < 0.3F && std::chrono::steady_clock::now() < deadline) {
      auto item = receiver.recv_for(1s);
      if (!item) continue;
      // An error item is the capture loop's failure marker, after which nothing more comes.
      ASSERT_TRUE(item->has_value()) << item->error().display();
      const PcmPacket& block = **item;
      ASSERT_EQ(block.sample_rate, sink.rate);
      ASSERT_EQ(block.channels, sink.channels);
      ASSERT_TRUE(validate_pcm_packet(block).has_value());
      for (float s : block.samples) loudest = std::max(loudest, std::fabs(s));
    }
    EXPECT_GE(loudest, 0.3F);
    // The upper bound catches a level scaled up in conversion, not only one that is lost.
    EXPECT_LE(loudest, 0.6F);
    // Stopping is a normal end, so the loop's result must be a success.
    stop->request_stop();
    const core::Status* result = capture.wait();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->has_value()) << result->error().display();
  }
}

TEST_F(PulseBackendTest, RenderedBlocksReachTheDefaultSink) {
  ASSERT_TRUE(server_->set_default_sink(PulseTestServer::kFloatSink));
  const std::string recording = server_->dir() + "/heard.raw";
  auto recorder = server_->record_monitor(PulseTestServer::kFloatSink, recording);
  ASSERT_TRUE(recorder.has_value());

  auto [sender, receiver] = core::make_bounded_channel<PcmPacket>(kAudioChannelCapacity);
  Background<core::Status> render(
      [backend = backend_, receiver = std::move(receiver), stop = stop_]() mutable {
        return run_audio_render(*backend, std::move(receiver), *stop);
      });
  // A 0.5 tone, 10 ms a block at the pace of real time, until the recording of
  // the sink has heard it and for half a second more, so that the level is
  // checked on a stretch of it; the deadline only bounds a hang.
  RecordingLevel heard(recording);
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + 20s;
  // Fifty passes after the recording first reaches 0.3, at 10 ms a pass, is the extra half second.
  int more = 50;
  for (int i = 0; more > 0 && std::chrono::steady_clock::now() < deadline; ++i) {
    if (heard.update() >= 0.3F) --more;
    PcmPacket block{48'000, 2, {}};
    for (int f = 0; f < 480; ++f) {
      // Time runs on across blocks so the sine has no phase jump: block 1, frame 0 gives t = 480 /
      // 48000 = 0.01 s.
      const double t = (i * 480 + f) / 48'000.0;
      const auto value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
      block.samples.push_back(value);
      block.samples.push_back(value);
    }
    (void)sender.try_send(std::move(block));
    // Sleeping until an absolute time keeps the pace at real time without the drift that relative
    // sleeps would add.
    std::this_thread::sleep_until(started + (i + 1) * 10ms);
  }
  stop_->request_stop();
  const core::Status* result = render.wait();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->has_value()) << result->error().display();
  // The recording is ended before the last read, so that the final update sees all it holds.
  recorder->end();

  const float loudest = heard.update();
  EXPECT_GE(loudest, 0.3F);
  EXPECT_LE(loudest, 0.6F);
}

// The threads of this process other than the caller that run round-robin.
std::set<pid_t> other_round_robin_threads() {
  std::set<pid_t> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    if (tid == gettid()) continue;
    // The reset-on-fork flag can come back or-ed into the policy; a thread that exited meanwhile
    // yields -1, which never equals SCHED_RR once masked.
    if ((sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) == SCHED_RR) threads.insert(tid);
  }
  return threads;
}

// Whether the calling thread may set real-time scheduling; it stays as it was.
bool may_set_realtime() {
  sched_param probe{};
  probe.sched_priority = 1;
  const bool may = sched_setscheduler(0, SCHED_RR, &probe) == 0;
  probe.sched_priority = 0;
  sched_setscheduler(0, SCHED_OTHER, &probe);
  return may;
}

// Opening a stream makes the opening thread and the stream's client thread
// real-time where this user may; without the option neither changes.
TEST_F(PulseBackendTest, OpeningARenderStreamMakesItsThreadsRealtime) {
  // A new backend for each setting, since the option is fixed when the backend is made.
  for (const bool realtime : {true, false}) {
    SCOPED_TRACE(realtime ? "real-time threads" : "no real-time threads");
    PulseBackendOptions options;
    options.realtime_threads = realtime;
    const auto backend = make_pulse_audio_backend(options);
    int caller_policy = -1;
    std::size_t new_round_robin = 0;
    bool may_set = true;
    // A thread of its own, so that real-time scheduling given to the opening thread does not stay
    // on the test's thread; an ASSERT in here returns from the lambda only.
    std::thread([&] {
      may_set = may_set_realtime();
      const std::set<pid_t> before = other_round_robin_threads();
      auto render = backend->open_render(48'000, 2, *stop_);
      ASSERT_TRUE(render.has_value()) << render.error().display();
      caller_policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
      // The client thread asks from its own loop, soon after it starts.
      for (int i = 0; i < 200; ++i) {
        new_round_robin = 0;
        for (const pid_t tid : other_round_robin_threads())
          new_round_robin += !before.contains(tid);
        if (new_round_robin > 0 || !realtime) break;
        std::this_thread::sleep_for(10ms);
      }
    }).join();
    // Skipped only after the join, since the thread has to find out first whether this user may.
    if (!may_set) GTEST_SKIP() << "this user may not set real-time scheduling";
    EXPECT_EQ(caller_policy, realtime ? SCHED_RR : SCHED_OTHER);
    // Exactly one new round-robin thread, the stream's client thread; the caller is left out of
    // the count by other_round_robin_threads.
    EXPECT_EQ(new_round_robin, realtime ? 1u : 0u);
  }
}

// Playback buffers 20 ms in all where its thread runs real-time and 40 ms
// where it does not; the stream's own part of that is 15 ms or 30 ms.
TEST_F(PulseBackendTest, PlaybackBuffersMoreWhereItsThreadIsNotRealtime) {
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real-time threads" : "no real-time threads");
    const auto backend = make_pulse_audio_backend({.realtime_threads = realtime});
    bool may_set = true;
    std::size_t buffer_frames = 0;
    std::thread([&] {
      may_set = may_set_realtime();
      auto render = backend->open_render(48'000, 2, *stop_);
      ASSERT_TRUE(render.has_value()) << render.error().display();
      buffer_frames = (*render)->buffer_frames();
    }).join();
    if (realtime && !may_set) GTEST_SKIP() << "this user may not set real-time scheduling";
    // At 48 kHz 48 frames are one millisecond: 1440 frames give 30 ms.
    const double millis = buffer_frames / 48.0;
    EXPECT_NEAR(millis, realtime ? 15.0 : 30.0, 3.0);
  }
}

TEST(PulseBackendUnreachable, OpeningFailsWithTheServersDescription) {
  const char* old = std::getenv("PULSE_SERVER");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/j4-no-server", 1);
  core::StopSignal stop;
  auto backend = make_pulse_audio_backend();
  auto capture = backend->open_loopback_capture(stop);
  auto render = backend->open_render(48'000, 2, stop);
  // Restored before any assertion, so that a failing ASSERT cannot leave the bogus server in the
  // environment of later tests.
  if (old != nullptr) {
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  ASSERT_FALSE(capture.has_value());
  // A failed connection carries the sound system's description, not one of this program's codes.
  EXPECT_FALSE(capture.error().has_code());
  EXPECT_EQ(capture.error().context(), "connecting to the sound server");
  ASSERT_FALSE(render.has_value());
  EXPECT_EQ(render.error().context(), "connecting to the sound server");
}

}  // namespace
}  // namespace j4::portable
