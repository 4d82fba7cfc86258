#pragma once
// The recording logger of the shared test helpers, under the name the
// desktop's tests use.

#include "testing/recording_logger.hpp"

namespace j4::app::testing {

using j4::testing::LogRecord;
using j4::testing::RecordingLogger;

}  // namespace j4::app::testing
