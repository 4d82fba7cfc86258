#pragma once
// A process logger for tests that keeps every record; installed for the
// lifetime of the object (the shared one of src/testing).

#include "testing/recording_logger.hpp"

namespace j4::app::testing {

using j4::testing::LogRecord;
using j4::testing::RecordingLogger;

}  // namespace j4::app::testing
