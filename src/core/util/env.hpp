#pragma once
// Reading the environment through a function, so that callers can be tested
// with an environment of their own.

#include <functional>
#include <optional>
#include <string>

namespace j4::core {

// Looks up an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment; HOME falls back to the password database.
EnvLookup process_env();

}  // namespace j4::core
