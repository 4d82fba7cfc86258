#pragma once
// Stand-in programs for code that starts a program found on PATH (xdg-open):
// shell scripts in a temporary folder that is put first on PATH for the life
// of the object.
//
//   FakePrograms programs;
//   programs.add("xdg-open", "exit 3");
//   EXPECT_FALSE(core::open_external("https://example.test/"));
//
// PATH is process-wide: no other thread of the test may start programs by
// name meanwhile.

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace j4::testing {

class FakePrograms {
 public:
  // PATH becomes the folder followed by the PATH found, or the folder alone
  // when `only` is set (then nothing else can be found by name).
  explicit FakePrograms(bool only = false);

  // Writes `name` as an executable "/bin/sh" script with `body`; returns its path.
  std::filesystem::path add(std::string_view name, std::string_view body);
  // A path in the folder for files the scripts write (nothing is created).
  std::filesystem::path file(std::string_view name) const { return dir_.file(name); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_{"j4-programs-"};
  ScopedEnv env_;
};

// `text` quoted for a shell script: in single quotes, each ' written as '\''.
std::string shell_quote(std::string_view text);

}  // namespace j4::testing
