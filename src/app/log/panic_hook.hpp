#pragma once
// Panics: a checked failure or an uncaught exception ends the process after the
// panic hook has logged where it happened.
//
// J4_CHECK(condition) panics at the caller's location when the condition is false.
// install_panic_hook() makes every panic (std::terminate on any thread) log ERROR
// "panic_at <file>:<line>" to the target "j4_diagnostics" before the handler that
// was in place runs; the panic's message is not logged.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace j4::app {

// The location text of an uncaught exception, whose origin is unknown.
inline constexpr std::string_view kUnknownPanicFile = "unknown";

// "panic_at " + file + ":" + line.
std::string panic_event(std::string_view file, std::uint_least32_t line);

// Records `where` for the panic hook, writes the message and location to standard
// error and calls std::terminate. Never returns.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Installs the panic hook over the terminate handler in place. Call once, early in
// main; a second call does nothing.
void install_panic_hook();

}  // namespace j4::app

#define J4_CHECK(condition)           \
  ((condition) ? static_cast<void>(0) \
               : ::j4::app::panic("check failed: " #condition, std::source_location::current()))
