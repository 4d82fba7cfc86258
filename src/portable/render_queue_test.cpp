/*
 * Tests RenderQueue's cap arithmetic, first-in first-out order, silence padding, trimming over the
 * cap, clamping of what it plays and dropping on request.
 */
#include "portable/render_queue.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

namespace j4::portable {
namespace {

TEST(RenderQueue, CapIsOneTenthOfASecond) {
  EXPECT_EQ(render_queue_cap(48'000, 2), 9'600U);
  EXPECT_EQ(render_queue_cap(44'100, 1), 4'410U);
  EXPECT_EQ(render_queue_cap(8'000, 8), 6'400U);
}

TEST(RenderQueue, PlaysOldestFirstThenSilence) {
  RenderQueue queue(100);
  const std::vector<float> first = {0.1F, 0.2F};
  const std::vector<float> second = {0.3F};
  queue.append(first);
  queue.append(second);
  // Filled with 9.0 first, so the padded zeros show that fill overwrote every slot.
  std::vector<float> out(5, 9.0F);
  queue.fill(out);
  EXPECT_EQ(out, (std::vector<float>{0.1F, 0.2F, 0.3F, 0.0F, 0.0F}));
  EXPECT_EQ(queue.size(), 0U);
}

TEST(RenderQueue, KeepsWhatIsNotYetPlayed) {
  RenderQueue queue(100);
  const std::vector<float> samples = {0.1F, 0.2F, 0.3F};
  queue.append(samples);
  std::vector<float> out(2);
  queue.fill(out);
  EXPECT_EQ(out, (std::vector<float>{0.1F, 0.2F}));
  // The second fill gets the one sample left and pads the rest with 0.0.
  queue.fill(out);
  EXPECT_EQ(out, (std::vector<float>{0.3F, 0.0F}));
}

TEST(RenderQueue, OverTheCapDropsTheOldestAudio) {
  RenderQueue queue(render_queue_cap(8'000, 1));  // 800 samples
  std::vector<float> samples(1'000);
  std::iota(samples.begin(), samples.end(), 0.0F);
  for (float& s : samples) s /= 1'000.0F;
  queue.append(samples);
  ASSERT_EQ(queue.size(), 800U);
  std::vector<float> out(800);
  queue.fill(out);
  // A cap of 800 from 1'000 samples: the first 200 were dropped, so playback starts at
  // samples[200].
  EXPECT_EQ(out.front(), samples[200]);
  EXPECT_EQ(out.back(), samples.back());
}

TEST(RenderQueue, ClampsWhatItPlays) {
  RenderQueue queue(10);
  // 16 and -16 clamp to ±1, and NaN is written as 0.0.
  const std::vector<float> samples = {16.0F, -16.0F, 0.5F, std::numeric_limits<float>::quiet_NaN()};
  queue.append(samples);
  std::vector<float> out(4);
  queue.fill(out);
  EXPECT_EQ(out, (std::vector<float>{1.0F, -1.0F, 0.5F, 0.0F}));
}

TEST(RenderQueue, DropsTheOldestSamplesOnRequest) {
  RenderQueue queue(100);
  const std::vector<float> samples = {0.1F, 0.2F, 0.3F, 0.4F};
  queue.append(samples);
  queue.drop_oldest(2);
  std::vector<float> out(3);
  queue.fill(out);
  // After dropping 2, only 0.3 and 0.4 remain, and the third slot is padding.
  EXPECT_EQ(out, (std::vector<float>{0.3F, 0.4F, 0.0F}));
  queue.append(samples);
  // Asking for more than the 4 queued just empties the queue.
  queue.drop_oldest(10);
  EXPECT_EQ(queue.size(), 0U);
}

}  // namespace
}  // namespace j4::portable
