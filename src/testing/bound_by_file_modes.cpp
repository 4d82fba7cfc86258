/*
 * Runs a task on a fresh thread that first clears CAP_DAC_OVERRIDE from its own effective
 * capability set through raw capget/capset syscalls, then joins that thread.
 */
#include "testing/bound_by_file_modes.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

// capset acts on the calling thread only; glibc has no wrapper for it.
void drop_dac_override_from_this_thread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) setup_failed("reading the thread's capabilities");
  // Only the effective bit is cleared; the permitted and inheritable sets stay as read back.
  data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
  if (::syscall(SYS_capset, &header, data) != 0) {
    setup_failed("dropping CAP_DAC_OVERRIDE from a thread");
  }
}

}  // namespace

void run_bound_by_file_modes(const std::function<void()>& task) {
  // Capturing task by reference works because join() returns only after the thread has finished.
  std::thread([&task] {
    drop_dac_override_from_this_thread();
    task();
  }).join();
}

}  // namespace j4::testing
