#pragma once
// Running programs from tests: the built desktop program, Xvfb, xdotool and
// ImageMagick, each with an environment of the test's choosing (the helpers
// of testing/child_process.hpp, and a search for marked processes).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.hpp"

namespace j4::app::testing {

using j4::testing::ChildProcess;
using j4::testing::Environment;
using j4::testing::file_text;
using j4::testing::inherited_environment;
using j4::testing::run_to_end;
using j4::testing::RunResult;
using j4::testing::wait_for_window;
using j4::testing::XvfbServer;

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
