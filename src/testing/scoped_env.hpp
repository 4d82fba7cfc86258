#pragma once
// Environment variables changed for the length of a test and restored after.
// Tests of one program run one after another in one process, so a test that
// changes the environment must put it back; nothing here is thread-safe
// against other threads reading the environment at the same moment.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace j4::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();  // restores every variable touched, in reverse order
  ScopedEnv(ScopedEnv&& other) noexcept;
  ScopedEnv& operator=(ScopedEnv&&) = delete;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& set(const std::string& name, const std::string& value);
  ScopedEnv& unset(const std::string& name);

  // Every proxy variable libcurl reads (http_proxy, https_proxy, all_proxy,
  // no_proxy, in both cases) unset.
  static ScopedEnv without_proxies();

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace j4::testing
