/*
 * Saves each variable's old value before set or unset changes it, and restores them all on
 * destruction.
 */
#include "testing/scoped_env.hpp"

#include <stdlib.h>

namespace j4::testing {

ScopedEnv::~ScopedEnv() {
  // Reverse order restores the oldest saved value last. For example, if X is unset and then set to
  // "a" and to "b", the saved values are nullopt and "a"; restoring sets "a" and then unsets X.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

ScopedEnv::ScopedEnv(ScopedEnv&& other) noexcept : saved_(std::move(other.saved_)) {
  // Clearing leaves the moved-from object with nothing to restore, so returning from
  // without_proxies does not undo its own changes.
  other.saved_.clear();
}

void ScopedEnv::remember(const std::string& name) {
  const char* old = ::getenv(name.c_str());
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
  return *this;
}

ScopedEnv ScopedEnv::without_proxies() {
  ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.unset(name);
  }
  return env;
}

}  // namespace j4::testing
