#pragma once
// Runs test code that must meet file modes the way an ordinary user does.
//
// The tests may run as root, whose CAP_DAC_OVERRIDE ignores file modes: a file
// of mode 0400 opens read-write all the same. Linux keeps capabilities per
// thread, so the code runs on a thread of its own with that capability taken
// out of its effective set; the rest of the test program keeps it.
//
//   ::chmod(path.c_str(), 0400);
//   run_bound_by_file_modes([&] { EXPECT_FALSE(open_for_writing(path)); });

#include <functional>

namespace j4::testing {

// Runs `task` on a new thread whose effective capabilities lack
// CAP_DAC_OVERRIDE and returns once it has finished. For a user without the
// capability the thread simply runs the task. Aborts the test program when the
// capability cannot be dropped.
void run_bound_by_file_modes(const std::function<void()>& task);

}  // namespace j4::testing
