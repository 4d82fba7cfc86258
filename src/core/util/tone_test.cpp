#include "core/util/tone.hpp"

#include <gtest/gtest.h>

namespace j4::core {
namespace {

// Checks both ends of the valid range, then values just past and far past it.
TEST(Tone, StoredValuesAboveInfoAreNoTone) {
  EXPECT_EQ(tone_from_value(0), Tone::Neutral);
  EXPECT_EQ(tone_from_value(5), Tone::Info);
  EXPECT_FALSE(tone_from_value(6));
  EXPECT_FALSE(tone_from_value(255));
}

}  // namespace
}  // namespace j4::core
