/*
 * Wraps getenv as an EnvLookup that reads the environment afresh at each call, not once when it is
 * built.
 */
#include "core/util/env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace j4::core {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name)) return std::string(value);
    // Only HOME has a fallback: the home directory of the real user id.
    if (std::string_view(name) == "HOME") {
      if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return std::string(pw->pw_dir);
      }
    }
    return std::nullopt;
  };
}

}  // namespace j4::core
