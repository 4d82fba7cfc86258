#include "portable/audio_device_pulse.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "portable/audio_blocks.hpp"
#include "portable/pulse_test_server.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;
using testing::PulseTestServer;

class PulseBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = PulseTestServer::start(why);
    if (!server_) {
      if (testing::in_test_session()) FAIL() << "no PulseAudio server for the test: " << why;
      GTEST_SKIP() << "no PulseAudio server (" << why << "); runs inside scripts/test-session";
    }
  }

  std::unique_ptr<PulseTestServer> server_;
  std::shared_ptr<AudioBackend> backend_ = make_pulse_audio_backend();
  std::atomic<bool> stop_{false};
};

TEST_F(PulseBackendTest, CapturesTheDefaultSinkInItsOwnFormat) {
  auto capture = backend_->open_loopback_capture(stop_);
  ASSERT_TRUE(capture.has_value()) << capture.error().display();
  ASSERT_NE(*capture, nullptr);
  EXPECT_EQ((*capture)->format(), (MixFormat{44'100, 2, SampleEncoding::Int16}));

  ASSERT_TRUE(server_->set_default_sink(PulseTestServer::kFloatSink));
  auto other = backend_->open_loopback_capture(stop_);
  ASSERT_TRUE(other.has_value()) << other.error().display();
  ASSERT_NE(*other, nullptr);
  EXPECT_EQ((*other)->format(), (MixFormat{48'000, 2, SampleEncoding::Float32}));
}

TEST_F(PulseBackendTest, ATonePlayedOnTheSinkIsCaptured) {
  auto capture = backend_->open_loopback_capture(stop_);
  ASSERT_TRUE(capture.has_value()) << capture.error().display();
  ASSERT_NE(*capture, nullptr);
  auto tone = server_->play_tone(PulseTestServer::kInt16Sink, 30.0, 0.5);
  ASSERT_TRUE(tone.has_value());

  const MixFormat format = (*capture)->format();
  float loudest = 0.0F;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (loudest < 0.3F && std::chrono::steady_clock::now() < deadline) {
    auto packet = (*capture)->next_packet();
    ASSERT_TRUE(packet.has_value()) << packet.error().display();
    if (!*packet) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    const auto samples = convert_to_float((*packet)->data, format.encoding,
                                          (*packet)->frames * format.channels, (*packet)->silent);
    for (float s : samples) loudest = std::max(loudest, std::fabs(s));
  }
  EXPECT_GE(loudest, 0.3F);
  EXPECT_LE(loudest, 0.6F);
}

TEST(PulseBackendUnreachable, OpeningFailsWithTheServersDescription) {
  const char* old = std::getenv("PULSE_SERVER");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/j4-no-server", 1);
  std::atomic<bool> stop{false};
  auto backend = make_pulse_audio_backend();
  auto capture = backend->open_loopback_capture(stop);
  auto render = backend->open_render(48'000, 2, stop);
  if (old != nullptr) {
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  ASSERT_FALSE(capture.has_value());
  EXPECT_FALSE(capture.error().has_code());
  EXPECT_EQ(capture.error().context(), "connecting to the sound server");
  ASSERT_FALSE(render.has_value());
  EXPECT_EQ(render.error().context(), "connecting to the sound server");
}

}  // namespace
}  // namespace j4::portable
