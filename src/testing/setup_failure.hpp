#pragma once
// What the test fakes do when the loopback set-up itself fails.

#include <string_view>

namespace j4::testing {

// Prints "test set-up failed: <what>" to stderr and aborts: a fake that cannot
// listen or write its files leaves nothing meaningful to test, and no
// exception leaves the fakes.
[[noreturn]] void setup_failed(std::string_view what);

}  // namespace j4::testing
