/*
 * Checks that a StopSignal starts clear and that a second request_stop leaves it set.
 */
#include "core/util/stop_signal.hpp"

#include <gtest/gtest.h>

namespace j4::core {
namespace {

TEST(StopSignalTest, StartsClearAndStaysSet) {
  StopSignal stop;
  EXPECT_FALSE(stop.is_set());
  stop.request_stop();
  stop.request_stop();
  EXPECT_TRUE(stop.is_set());
}

}  // namespace
}  // namespace j4::core
