#pragma once
// Ending a process whose unjoined threads may still run.
//
// Returning from main runs the exit handlers and static destructors: the
// libraries' clean-up (libcrypto's, GnuTLS's, the dynamically loaded
// libraries' destructors) and the program's own. A thread that is still
// inside one of those libraries then meets its state torn down and can crash
// the process. end_process ends it without running any of that; the threads
// end with the process.
//
//   int main(int argc, char** argv) {
//     const int code = run(argc, argv);  // joined workers stopped, stores closed
//     j4::core::end_process(code);
//   }

namespace j4::core {

// Flushes the C standard streams and the C++ iostreams, runs LeakSanitizer's
// end-of-process check in a build with it (a leak then ends the process with
// the sanitizer's exit code, as at a normal exit), and ends the process with
// `code` without running exit handlers or static destructors. Never returns.
// What the caller's own objects hold (files, stores, locks) is not closed
// here: close it first; the kernel then releases descriptors and locks.
[[noreturn]] void end_process(int code);

}  // namespace j4::core
