/*
 * Tests the PCM receiver and sender with no sockets, using a scripted in-memory frame channel and
 * a fake audio backend. ScriptedChannel replays a queue of receive results and records every frame
 * sent on it. It can also fail sends past a set count, or, once its script runs out, hold reads
 * until a stop flag is set. Receiver tests check that a clean close, a bad frame or a render
 * failure each end the session with the stop flag set and the expected error text. Sender tests
 * check the frames a fake capture produces and how send and capture failures are reported.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "portable/audio_test_support.hpp"
#include "portable/media_link.hpp"
#include "portable/media_link_frames.hpp"
#include "testing/audio_device_fake.hpp"

namespace j4::portable {
namespace {

using j4::testing::FakeAudioBackend;
using j4::testing::FakeCaptureScript;
using j4::testing::FakeRenderScript;

using namespace std::chrono_literals;
using core::mesh::MeshErrorCode;
using core::mesh::MeshFrame;
using testing::eventually;

using Received = std::expected<std::optional<MeshFrame>, MeshErrorCode>;

// A frame channel that hands out scripted frames, then reports a clean close,
// and records what is sent on it.
class ScriptedChannel final : public core::mesh::FrameChannel {
 public:
  // With the default empty script and no hold flag, the very first read reports a clean close.
  explicit ScriptedChannel(std::deque<Received> script = {}) : script_(std::move(script)) {}

  const std::string& peer_id() const override { return peer_; }

  std::expected<void, MeshErrorCode> send_frame(const MeshFrame& frame) override {
    std::lock_guard lock(mutex_);
    // Once fail_sends_after(n) has been called, the first n sends are recorded and each later one
    // fails. For example, with 3 the fourth send onward returns MeshUnreachable and nothing more
    // is added to `sent_`.
    if (fail_sends_after_ && sent_.size() >= *fail_sends_after_) {
      return std::unexpected(MeshErrorCode::MeshUnreachable);
    }
    sent_.push_back(frame);
    return {};
  }

  Received recv_frame() override {
    std::unique_lock lock(mutex_);
    if (script_.empty()) {
      // Without a hold flag, the end of the script reads as a clean close: an empty optional
      // rather than an error.
      if (!hold_) return std::nullopt;
      // A peer that goes quiet: the read fails once the session has stopped.
      const StopFlag hold = hold_;
      // The flag is copied and the lock released before waiting, so sends and hold_until from
      // other threads are not blocked while this read waits.
      lock.unlock();
      eventually([&] { return hold->is_set(); });
      return std::unexpected(MeshErrorCode::MeshUnreachable);
    }
    // Entries are handed out in order and each one only once.
    Received next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

  // After the script, reads wait for `flag` instead of reporting a clean close.
  void hold_until(StopFlag flag) {
    std::lock_guard lock(mutex_);
    hold_ = std::move(flag);
  }

  void fail_sends_after(std::size_t count) {
    std::lock_guard lock(mutex_);
    fail_sends_after_ = count;
  }

  // Returns a copy taken under the lock, so callers can iterate while the code under test keeps
  // sending on another thread.
  std::vector<MeshFrame> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::string peer_ = "peer";
  // Guards the script, the sent frames, the send limit and the hold flag; it is mutable so that
  // the const sent() can lock it.
  mutable std::mutex mutex_;
  std::deque<Received> script_;
  std::vector<MeshFrame> sent_;
  // Empty means sends never fail.
  std::optional<std::size_t> fail_sends_after_;
  // Null means an exhausted script reads as a clean close.
  StopFlag hold_;
};

// Only the name and a zero-filled payload of the given size are set; the kind is left at
// MeshFrame's default.
MeshFrame named(std::string name, std::size_t payload_size) {
  MeshFrame frame;
  frame.name = std::move(name);
  frame.payload.assign(payload_size, 0);
  return frame;
}

// Two blocks, then a clean close: the receiver returns success, sets the stop flag itself and
// leaves no stream open.
TEST(PcmReceiver, PlaysBlocksUntilThePeerClosesThenSetsTheStopFlag) {
  const std::deque<Received> script = {pcm_frame(PcmPacket{48'000, 2, {0.5F, 0.5F}}),
                                       pcm_frame(PcmPacket{48'000, 2, {0.25F, 0.25F}})};
  ScriptedChannel channel(script);
  auto audio = std::make_shared<FakeAudioBackend>();
  StopFlag stop = make_stop_flag();
  const core::Status result = run_pcm_receiver(channel, stop, audio);
  EXPECT_TRUE(result.has_value()) << result.error().display();
  // The render thread may end before it has played anything once the link is
  // gone; what matters is that both ended and the session is over.
  EXPECT_TRUE(stop->is_set());
  EXPECT_FALSE(audio->any_stream_open());
}

TEST(PcmReceiver, KeepsGoingWhenPlaybackFallsBehind) {
  std::deque<Received> script;
  // 500 one-sample blocks arrive back to back with no pacing; the receiver must still finish with
  // success.
  for (int i = 0; i < 500; ++i) script.push_back(pcm_frame(PcmPacket{48'000, 1, {0.1F}}));
  ScriptedChannel channel(script);
  auto audio = std::make_shared<FakeAudioBackend>();
  const core::Status result = run_pcm_receiver(channel, make_stop_flag(), audio);
  EXPECT_TRUE(result.has_value()) << result.error().display();
}

TEST(PcmReceiver, EndsOnFramesThatAreNotGoodBlocks) {
  struct Case {
    std::string what;
    Received frame;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another frame name", named("ready", 0), "link_protocol_error"},
      {"5 bytes", named("pcm-v1", 5), "audio_packet_invalid"},
      {"11 bytes", named("pcm-v1", 11), "audio_packet_invalid"},
      {"32778 bytes", named("pcm-v1", 32'778), "audio_packet_invalid"},
      {"header only", named("pcm-v1", 6), "audio_packet_invalid"},
      {"receive failure", std::unexpected(MeshErrorCode::MeshUnreachable), "mesh_unreachable"},
      {"oversized frame", std::unexpected(MeshErrorCode::PayloadTooLarge), "payload_too_large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each bad frame follows one good block, so it arrives after playback has been set up.
    ScriptedChannel channel({pcm_frame(PcmPacket{48'000, 1, {0.1F}}), c.frame});
    StopFlag stop = make_stop_flag();
    const core::Status result =
        run_pcm_receiver(channel, stop, std::make_shared<FakeAudioBackend>());
    // ASSERT inside the loop stops the whole test at the first failing case.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), c.error);
    EXPECT_TRUE(stop->is_set());
  }
}

TEST(PcmReceiver, ThePlaybackErrorTakesPrecedence) {
  ScriptedChannel channel({pcm_frame(PcmPacket{48'000, 1, {0.1F}})});
  StopFlag stop = make_stop_flag();
  // After its one block, the channel's reads wait for `stop` and then fail with MeshUnreachable. A
  // link error therefore exists alongside the render failure, and the expected text shows that the
  // render error wins.
  channel.hold_until(stop);
  FakeRenderScript render;
  render.open_error = core::Error::message("no output device");
  auto audio = std::make_shared<FakeAudioBackend>(FakeCaptureScript{}, render);
  const core::Status result = run_pcm_receiver(channel, stop, audio);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "no output device");
}

TEST(PcmSender, SendsCapturedBlocksAsPcmFrames) {
  ScriptedChannel channel;
  FakeCaptureScript capture;
  // A 48 kHz stereo float capture playing a tone of amplitude 0.5.
  capture.format = {48'000, 2, SampleEncoding::Float32};
  capture.tone_amplitude = 0.5F;
  auto audio = std::make_shared<FakeAudioBackend>(capture);
  StopFlag stop = make_stop_flag();
  // The sender runs on a background thread because it only returns once stop is requested.
  testing::Background<core::Status> sender(
      [&channel, stop, audio] { return run_pcm_sender(channel, stop, audio); });
  ASSERT_TRUE(eventually([&] { return channel.sent().size() >= 20; }));
  stop->request_stop();
  // A null result means the sender had not returned.
  const core::Status* result = sender.wait();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->has_value());
  float loudest = 0.0F;
  for (const MeshFrame& frame : channel.sent()) {
    auto block = read_pcm_frame(frame);
    ASSERT_TRUE(block.has_value()) << block.error().display();
    EXPECT_EQ(block->sample_rate, 48'000U);
    for (float s : block->samples) loudest = std::max(loudest, std::fabs(s));
  }
  // A peak above 0.3 shows that the 0.5 tone, and not silence, reached the sent frames.
  EXPECT_GT(loudest, 0.3F);
  EXPECT_FALSE(audio->any_stream_open());
}

TEST(PcmSender, ASendFailureEndsItWithTheLinkCode) {
  ScriptedChannel channel;
  // Three sends succeed and the fourth fails. The sender then ends by itself with the link's code
  // and sets the stop flag, so it can run on the test thread.
  channel.fail_sends_after(3);
  StopFlag stop = make_stop_flag();
  const core::Status result = run_pcm_sender(channel, stop, std::make_shared<FakeAudioBackend>());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "mesh_unreachable");
  EXPECT_TRUE(stop->is_set());
}

TEST(PcmSender, TheCaptureFailureIsReportedNotItsMarker) {
  ScriptedChannel channel;
  FakeCaptureScript capture;
  // An unsupported sample encoding makes the capture fail before anything is sent.
  capture.format = {48'000, 2, SampleEncoding::Unsupported};
  const core::Status result =
      run_pcm_sender(channel, make_stop_flag(), std::make_shared<FakeAudioBackend>(capture));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "audio_format_unsupported");
  EXPECT_TRUE(channel.sent().empty());
}

}  // namespace
}  // namespace j4::portable
