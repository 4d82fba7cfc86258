#pragma once
// For a program that a test runs: whether it ran its exit handlers (atexit,
// static destructors, the libraries' destructors) while other threads of it
// were still alive, which tears libraries down beneath those threads.
//
//   Environment env = ...;
//   record_exit_handlers(env, scratch / "exit-handlers.txt");
//   ... run the program to its end ...
//   exit_handler_record(scratch / "exit-handlers.txt")  // nothing: none ran
//
// A library preloaded into the program writes the record from its destructor.

#include <filesystem>
#include <optional>
#include <string>

#include "testing/child_process.hpp"

namespace j4::testing {

// Preloads the recording library into the program `env` starts, which
// writes its record to `record` if it runs its exit handlers.
void record_exit_handlers(Environment& env, const std::filesystem::path& record);

// Nothing when the program ran no exit handler; otherwise one line for each
// thread other than the exiting one that was alive then (empty when none
// was), with its id and name.
std::optional<std::string> exit_handler_record(const std::filesystem::path& record);

}  // namespace j4::testing
