/*
 * Tests the low mark at three rates, and render_write_frames against a 720-frame device with a
 * 240-frame low mark.
 */
#include "portable/render_fill.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace j4::portable {
namespace {

TEST(RenderFill, TheLowMarkIsFiveMillisecondsOfFrames) {
  EXPECT_EQ(render_low_mark(48'000), 240U);
  // 44'100 / 200 is cut to 220.
  EXPECT_EQ(render_low_mark(44'100), 220U);
  EXPECT_EQ(render_low_mark(8'000), 40U);
}

// A device of 720 frames with a low mark of 240.
TEST(RenderFill, WritesWhatIsQueuedAndSilenceOnlyBelowTheLowMark) {
  struct Case {
    const char* what;
    std::size_t queued;
    std::size_t writable;
    std::size_t written;
  };
  const std::vector<Case> cases = {
      {"nothing queued, the device holds plenty", 0, 240, 0},
      {"nothing queued, the device at the low mark", 0, 480, 0},
      {"nothing queued, the device below the low mark", 0, 600, 120},
      {"nothing queued, the device empty", 0, 720, 240},
      {"less queued than free, the device holds plenty", 100, 240, 100},
      {"less queued than the low mark needs", 60, 600, 120},
      {"more queued than free", 2'000, 240, 240},
      {"a full device", 2'000, 0, 0},
      {"more free than the whole buffer", 0, 900, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For queued 60 and writable 600 the device holds 120 and the low mark needs 120 more, so 120
    // frames are written, 60 of them silence. Writable 900 exceeds the buffer, so held is 0 and
    // 240 are written.
    EXPECT_EQ(render_write_frames(c.queued, c.writable, 720, 240), c.written);
  }
}

}  // namespace
}  // namespace j4::portable
