#pragma once
// Running the built desktop program from tests: the helpers of
// testing/child_process.hpp, the environment the program starts from, and a
// search for marked processes.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/child_process.hpp"

namespace j4::app::testing {

using j4::testing::ChildProcess;
using j4::testing::Environment;
using j4::testing::file_text;
using j4::testing::inherited_environment;
using j4::testing::run_to_end;
using j4::testing::RunResult;

// The inherited variables and a proxy: the program asks the downloads site
// for the published version as it starts; through a proxy on loopback where
// nothing listens, that request fails at once and no test reaches beyond
// this machine.
inline Environment desktop_program_environment() {
  Environment env = inherited_environment();
  env["https_proxy"] = "http://127.0.0.1:9";
  return env;
}

// The processes of this user whose environment holds exactly `entry`
// ("NAME=value"): a marker given to a child is inherited by everything it
// starts, daemons that detach from it included.
inline std::vector<pid_t> processes_with_environment_entry(const std::string& entry) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes of other users, and those that ended meanwhile, cannot be read.
    std::ifstream environ(dir.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

}  // namespace j4::app::testing
