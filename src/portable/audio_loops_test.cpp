/*
 * Tests the capture and render loops against a fake backend driven by scripts of formats, packets
 * and failures. Each fixture runs its loop on a Background thread, keeps the test's end of the
 * bounded channel, and shares a stop flag with the loop. TearDown sets that flag, so a test that
 * returns early still ends its loop. Cases cover conversion and slicing of captured audio, when
 * silence is offered, dropping on a full channel, the normal ends by stop or by closing the
 * channel, and failures that set the flag and, for capture, send the failure marker.
 */
#include "portable/audio_loops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "portable/audio_test_support.hpp"
#include "portable/stop_flag.hpp"
#include "testing/audio_device_fake.hpp"

namespace j4::portable {
namespace {

using j4::testing::FakeAudioBackend;
using j4::testing::FakeCaptureScript;
using j4::testing::FakeRenderScript;
using j4::testing::RenderOpen;

using namespace std::chrono_literals;
using testing::Background;
using testing::eventually;

// Runs the capture loop on its own thread against a fake device.
class CaptureLoopTest : public ::testing::Test {
 protected:
  void start(FakeCaptureScript script) {
    backend_ = std::make_shared<FakeAudioBackend>(std::move(script));
    auto [sender, receiver] = core::make_bounded_channel<CaptureItem>(kAudioChannelCapacity);
    receiver_ = std::move(receiver);
    // The sender moves into the loop, so closing the channel from the test side means dropping
    // receiver_.
    run_ = std::make_unique<Background<core::Status>>(
        [backend = backend_, sender = std::move(sender), stop = stop_]() mutable {
          return run_loopback_capture(*backend, std::move(sender), *stop);
        });
  }

  // The next item, waiting generously.
  std::optional<CaptureItem> next() { return receiver_.recv_for(20s); }

  void TearDown() override { stop_->request_stop(); }

  StopFlag stop_ = make_stop_flag();
  std::shared_ptr<FakeAudioBackend> backend_;
  core::Receiver<CaptureItem> receiver_;
  std::unique_ptr<Background<core::Status>> run_;
};

TEST_F(CaptureLoopTest, SixteenBitPacketsBecomeFloatBlocks) {
  FakeCaptureScript script;
  script.format = {44'100, 2, SampleEncoding::Int16};
  // Samples are divided by 32768: 16384 gives 0.5, 32767 gives 32767/32768, -32768 gives -1.0;
  // four samples in two channels are two frames.
  script.packets = {testing::int16_packet({16'384, -16'384, 32'767, -32'768}, 2)};
  start(script);
  auto item = next();
  ASSERT_TRUE(item && item->has_value());
  const PcmPacket& block = **item;
  EXPECT_EQ(block.sample_rate, 44'100U);
  EXPECT_EQ(block.channels, 2);
  ASSERT_EQ(block.samples.size(), 4U);
  EXPECT_FLOAT_EQ(block.samples[0], 0.5F);
  EXPECT_FLOAT_EQ(block.samples[1], -0.5F);
  EXPECT_FLOAT_EQ(block.samples[2], 32'767.0F / 32'768.0F);
  EXPECT_FLOAT_EQ(block.samples[3], -1.0F);
}

TEST_F(CaptureLoopTest, LargePacketsAreCutIntoWholeFrameBlocks) {
  FakeCaptureScript script;
  script.format = {48'000, 3, SampleEncoding::Float32};
  // 3000 frames of 3 channels are 9000 samples; they come as a block of 2730 whole frames (8190
  // samples) and one of the remaining 270 frames (810).
  script.packets = {testing::float_packet(std::vector<float>(3 * 3'000, 0.25F), 3)};
  start(script);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 2; ++i) {
    auto item = next();
    ASSERT_TRUE(item && item->has_value());
    sizes.push_back((*item)->samples.size());
    EXPECT_TRUE(validate_pcm_packet(**item).has_value());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8'190, 810}));
}

TEST_F(CaptureLoopTest, SendsTenMillisecondsOfSilenceWhenNothingPlays) {
  FakeCaptureScript script;
  script.format = {48'000, 2, SampleEncoding::Float32};
  start(script);
  for (int i = 0; i < 3; ++i) {
    auto item = next();
    ASSERT_TRUE(item && item->has_value());
    // Ten milliseconds of 48 kHz stereo is 480 frames, 960 samples.
    EXPECT_EQ((*item)->samples, std::vector<float>(960, 0.0F));
  }
}

// A device delivers in pieces about a pass long; a pass that comes a little
// early finds nothing, and the audio follows in the next. Silence is offered
// only once five passes in a row found nothing.
TEST(CaptureLoop, SilenceComesOnlyAfterFivePassesFindNothing) {
  // After a packet the loop counts empty passes; with 1 or 4 in a row, the 0.5 packet comes before
  // the count reaches 5, while the fifth empty pass offers one silence block first.
  for (const std::size_t empty_passes : {1, 4, 5}) {
    SCOPED_TRACE(std::to_string(empty_passes) + " passes find nothing");
    FakeCaptureScript script;
    script.format = {48'000, 1, SampleEncoding::Float32};
    // The first pass reads a packet and then nothing; then the empty passes.
    script.packets = {testing::float_packet(std::vector<float>(480, 0.25F), 1),
                      j4::testing::nothing_ready()};
    for (std::size_t i = 0; i < empty_passes; ++i) {
      script.packets.push_back(j4::testing::nothing_ready());
    }
    script.packets.push_back(testing::float_packet(std::vector<float>(480, 0.5F), 1));
    auto backend = std::make_shared<FakeAudioBackend>(script);
    auto [sender, receiver] = core::make_bounded_channel<CaptureItem>(kAudioChannelCapacity);
    StopFlag stop = make_stop_flag();
    Background<core::Status> run([backend, sender = std::move(sender), stop]() mutable {
      return run_loopback_capture(*backend, std::move(sender), *stop);
    });
    std::vector<float> firsts;
    // Only the first sample of each block is kept, enough to tell the 0.25, silence and 0.5 blocks
    // apart; reading stops at the 0.5 block.
    while (firsts.empty() || firsts.back() != 0.5F) {
      auto item = receiver.recv_for(20s);
      ASSERT_TRUE(item && item->has_value());
      firsts.push_back((*item)->samples.front());
    }
    stop->request_stop();
    const std::vector<float> expected =
        empty_passes < 5 ? std::vector<float>{0.25F, 0.5F} : std::vector<float>{0.25F, 0.0F, 0.5F};
    EXPECT_EQ(firsts, expected);
  }
}

TEST_F(CaptureLoopTest, BlocksThatFindTheChannelFullAreDropped) {
  FakeCaptureScript script;
  script.format = {48'000, 1, SampleEncoding::Float32};
  for (int i = 0; i < 10; ++i) {
    script.packets.push_back(testing::float_packet({static_cast<float>(i) / 10.0F}, 1));
  }
  start(script);
  // Nothing is taken until the capture has offered every scripted packet:
  // it has read past the last one.
  ASSERT_TRUE(eventually([&] { return backend_->capture_reads() > script.packets.size(); }));
  std::vector<float> kept;
  for (std::size_t i = 0; i < kAudioChannelCapacity; ++i) {
    auto item = receiver_.try_recv();
    ASSERT_TRUE(item && item->has_value());
    kept.push_back((*item)->samples.front());
  }
  EXPECT_EQ(kept, (std::vector<float>{0.0F, 0.1F, 0.2F, 0.3F}));
  // What follows is the silence of a capture with nothing left to read: the
  // later packets were dropped, not kept back.
  auto after = next();
  ASSERT_TRUE(after && after->has_value());
  // 480 zero samples are 10 ms of 48 kHz mono, which the loop offers once it has found nothing for
  // five passes.
  EXPECT_EQ((*after)->samples, std::vector<float>(480, 0.0F));
  // Dropped blocks do not end the capture.
  EXPECT_FALSE(run_->finished());
}

TEST_F(CaptureLoopTest, EndsWithoutErrorWhenTheStopFlagIsSet) {
  start(FakeCaptureScript{});
  // Waits for a first item so that the stop reaches a loop that is already running.
  ASSERT_TRUE(next().has_value());
  stop_->request_stop();
  const core::Status* result = run_->wait();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->has_value());
}

TEST_F(CaptureLoopTest, EndsWithoutErrorWhenTheLinkClosesTheChannel) {
  start(FakeCaptureScript{});
  ASSERT_TRUE(next().has_value());
  { core::Receiver<CaptureItem> gone = std::move(receiver_); }
  const core::Status* result = run_->wait();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->has_value());
  EXPECT_TRUE(stop_->is_set());
}

struct CaptureFailure {
  std::string what;
  FakeCaptureScript script;
  std::string error;
};

TEST_F(CaptureLoopTest, FailuresAreMarkedForTheLinkAndSetTheStopFlag) {
  FakeCaptureScript unsupported;
  unsupported.format = {48'000, 2, SampleEncoding::Unsupported};
  FakeCaptureScript nine;
  nine.format = {48'000, 9, SampleEncoding::Float32};
  FakeCaptureScript overflow;
  overflow.format = {48'000, 2, SampleEncoding::Float32};
  CapturedPacket huge;
  // 768001 frames of 2 channels are 1536002 samples, just over the 1536000 limit.
  huge.frames = 768'001;
  huge.silent = true;
  overflow.packets = {huge};
  FakeCaptureScript broken;
  broken.read_error = core::Error::message("device unplugged");
  FakeCaptureScript closed;
  closed.open_error = core::Error::message("no such device");

  const std::vector<CaptureFailure> cases = {
      {"unsupported encoding", unsupported, "audio_format_unsupported"},
      {"nine channels", nine, "audio_format_unsupported"},
      {"packet too large", overflow, "audio_capture_overflow"},
      {"read failure", broken, "device unplugged"},
      {"open failure", closed, "no such device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto backend = std::make_shared<FakeAudioBackend>(c.script);
    auto [sender, receiver] = core::make_bounded_channel<CaptureItem>(kAudioChannelCapacity);
    core::StopSignal stop;
    // Run on the test's thread, since every case ends by itself on its failure.
    const core::Status result = run_loopback_capture(*backend, std::move(sender), stop);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), c.error);
    EXPECT_TRUE(stop.is_set());
    // The marker was offered before the loop returned, into an empty channel, so try_recv finds
    // it.
    auto marker = receiver.try_recv();
    ASSERT_TRUE(marker.has_value());
    ASSERT_FALSE(marker->has_value());
    EXPECT_EQ(marker->error().display(), "audio_capture_failed");
  }
}

// Runs the render loop on its own thread against a fake device.
class RenderLoopTest : public ::testing::Test {
 protected:
  void start(FakeRenderScript script = {}) {
    backend_ = std::make_shared<FakeAudioBackend>(FakeCaptureScript{}, std::move(script));
    auto [sender, receiver] = core::make_bounded_channel<PcmPacket>(kAudioChannelCapacity);
    sender_ = std::move(sender);
    run_ = std::make_unique<Background<core::Status>>(
        [backend = backend_, receiver = std::move(receiver), stop = stop_]() mutable {
          return run_audio_render(*backend, std::move(receiver), *stop);
        });
  }

  const core::Status* result() { return run_->wait(); }

  void TearDown() override { stop_->request_stop(); }

  StopFlag stop_ = make_stop_flag();
  std::shared_ptr<FakeAudioBackend> backend_;
  core::Sender<PcmPacket> sender_;
  std::unique_ptr<Background<core::Status>> run_;
};

// The loop waits for its first block in 20 ms slices, checking the flag between them, so the stop
// ends it with nothing opened.
TEST_F(RenderLoopTest, OpensNoDeviceWhenStoppedBeforeTheFirstBlock) {
  start();
  std::this_thread::sleep_for(50ms);
  stop_->request_stop();
  ASSERT_NE(result(), nullptr);
  EXPECT_TRUE(result()->has_value());
  EXPECT_TRUE(backend_->render_opens().empty());
}

TEST_F(RenderLoopTest, OpensNoDeviceWhenTheChannelClosesFirst) {
  start();
  { core::Sender<PcmPacket> gone = std::move(sender_); }
  ASSERT_NE(result(), nullptr);
  EXPECT_TRUE(result()->has_value());
  EXPECT_TRUE(backend_->render_opens().empty());
  EXPECT_TRUE(stop_->is_set());
}

TEST_F(RenderLoopTest, PlaysBlocksInTheFirstBlocksFormatAndClamps) {
  start();
  ASSERT_EQ(sender_.try_send(PcmPacket{22'050, 1, {0.25F, 0.5F}}), core::TrySendResult::Sent);
  ASSERT_TRUE(eventually([&] { return !backend_->render_opens().empty(); }));
  // Sent only after the stream is open, in the same format, so the test can expect out-of-range
  // values to be played as 1.0 and -1.0.
  ASSERT_EQ(sender_.try_send(PcmPacket{22'050, 1, {16.0F, -16.0F}}), core::TrySendResult::Sent);
  ASSERT_TRUE(eventually([&] { return backend_->rendered_at_least(1.0F); }));
  EXPECT_EQ(backend_->render_opens(), (std::vector<RenderOpen>{{22'050, 1}}));
  std::vector<float> heard;
  // Zeros are filtered out, since silence may be written between the blocks while the queue is
  // empty.
  for (float s : backend_->rendered()) {
    if (s != 0.0F) heard.push_back(s);
  }
  EXPECT_EQ(heard, (std::vector<float>{0.25F, 0.5F, 1.0F, -1.0F}));
}

// A pass that finds nothing queued while the device still holds the last
// block writes no silence: a block that comes late plays right after it.
TEST_F(RenderLoopTest, ALateBlockFollowsTheLastWithoutSilenceWhileTheDeviceHoldsAudio) {
  FakeRenderScript holding;
  // With plays off, the test expects the fake device to keep what was written, so it never runs
  // low and no silence is due.
  holding.plays = false;
  start(holding);
  const std::vector<float> first(960, 0.25F);
  const std::vector<float> late(960, 0.5F);
  ASSERT_EQ(sender_.try_send(PcmPacket{48'000, 2, first}), core::TrySendResult::Sent);
  ASSERT_TRUE(eventually([&] { return backend_->rendered_at_least(0.25F); }));
  // Passes that find the queue empty.
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(sender_.try_send(PcmPacket{48'000, 2, late}), core::TrySendResult::Sent);
  ASSERT_TRUE(eventually([&] { return backend_->rendered_at_least(0.5F); }));
  std::vector<float> expected = first;
  expected.insert(expected.end(), late.begin(), late.end());
  // Exactly the two blocks back to back: the empty passes in between wrote nothing.
  EXPECT_EQ(backend_->rendered(), expected);
}

// Once what the device holds runs low and nothing is queued, silence keeps it
// from running dry.
TEST_F(RenderLoopTest, SilenceKeepsADrainingDeviceFromRunningDry) {
  start();
  const std::vector<float> block(960, 0.25F);
  ASSERT_EQ(sender_.try_send(PcmPacket{48'000, 2, block}), core::TrySendResult::Sent);
  // Four times the block's size leaves room for silence well past the block itself.
  ASSERT_TRUE(eventually([&] { return backend_->rendered().size() >= 4 * block.size(); }));
  const std::vector<float> rendered = backend_->rendered();
  ASSERT_TRUE(std::equal(block.begin(), block.end(), rendered.begin()));
  EXPECT_TRUE(std::all_of(rendered.begin() + static_cast<std::ptrdiff_t>(block.size()),
                          rendered.end(), [](float s) { return s == 0.0F; }));
}

TEST_F(RenderLoopTest, ABlockInAnotherFormatEndsPlayback) {
  start();
  ASSERT_EQ(sender_.try_send(PcmPacket{48'000, 2, {0.1F, 0.1F}}), core::TrySendResult::Sent);
  ASSERT_TRUE(eventually([&] { return !backend_->render_opens().empty(); }));
  // A rate other than the stream's 48000 ends playback with "audio_format_changed".
  ASSERT_EQ(sender_.try_send(PcmPacket{44'100, 2, {0.1F, 0.1F}}), core::TrySendResult::Sent);
  ASSERT_NE(result(), nullptr);
  ASSERT_FALSE(result()->has_value());
  EXPECT_EQ(result()->error().display(), "audio_format_changed");
  EXPECT_TRUE(stop_->is_set());
}

TEST_F(RenderLoopTest, EndsWhenTheLinkClosesTheChannel) {
  start();
  ASSERT_EQ(sender_.try_send(PcmPacket{48'000, 2, {0.1F, 0.1F}}), core::TrySendResult::Sent);
  ASSERT_TRUE(eventually([&] { return !backend_->render_opens().empty(); }));
  { core::Sender<PcmPacket> gone = std::move(sender_); }
  ASSERT_NE(result(), nullptr);
  EXPECT_TRUE(result()->has_value());
  EXPECT_TRUE(stop_->is_set());
  // The loop's stream is released when it returns, so none is left open.
  EXPECT_FALSE(backend_->any_stream_open());
}

TEST_F(RenderLoopTest, DeviceFailuresEndPlaybackWithTheirError) {
  FakeRenderScript failing_open;
  failing_open.open_error = core::Error::message("no output device");
  FakeRenderScript failing_write;
  failing_write.write_error = core::Error::message("device gone");
  failing_write.failing_write = 2;
  for (const auto& [script, error] :
       {std::pair{failing_open, "no output device"}, std::pair{failing_write, "device gone"}}) {
    SCOPED_TRACE(error);
    // A fresh flag for each case, because the previous run set the old one and a loop started on
    // it would return before its first block.
    stop_ = make_stop_flag();
    start(script);
    ASSERT_EQ(sender_.try_send(PcmPacket{48'000, 2, {0.1F, 0.1F}}), core::TrySendResult::Sent);
    ASSERT_NE(result(), nullptr);
    ASSERT_FALSE(result()->has_value());
    EXPECT_EQ(result()->error().display(), error);
    EXPECT_TRUE(stop_->is_set());
  }
}

}  // namespace
}  // namespace j4::portable
