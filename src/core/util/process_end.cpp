#include "core/util/process_end.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#define J4_END_PROCESS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define J4_END_PROCESS_LEAK_CHECK 1
#endif
#endif

#ifdef J4_END_PROCESS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace j4::core {

void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
#ifdef J4_END_PROCESS_LEAK_CHECK
  // Its own check is an exit handler, which _exit skips. Threads still
  // running are stopped while it looks, as at a normal exit.
  __lsan_do_leak_check();
#endif
  ::_exit(code);
}

}  // namespace j4::core
