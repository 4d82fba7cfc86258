#pragma once
// An X server (Xvfb) of one test's own, on a display number Xvfb picks itself
// (-displayfd), on the network only when asked, that does not reset when its last
// client leaves: clipboard tests own its selections, and programs under test
// get windows no other test's events reach. Its log and the files of the X
// tools run against it stay in a scratch folder of its own.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/child_process.hpp"
#include "testing/temp_dir.hpp"

namespace j4::testing {

class PrivateXvfb {
 public:
  // Starts Xvfb (one screen of `screen`, "1280x800x24" unless told) and
  // waits (at most 60 s, a bound on a hang) for it to name its display;
  // aborts the test program with the server's log when it does not come up.
  // With `authority`, an X authority file, the server admits only clients
  // that present one of its cookies. With `tcp`, it also listens on TCP port
  // 6000 + its display number (of every address: give it an authority).
  explicit PrivateXvfb(const std::optional<std::filesystem::path>& authority = std::nullopt,
                       bool tcp = false, const std::string& screen = "1280x800x24");
  // Ends the server (continued first when paused; TERM, then KILL after 5 s)
  // and reaps it.
  ~PrivateXvfb();
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  // ":<n>".
  const std::string& display() const { return display_; }
  // The server's output so far, for a failing test's message.
  std::string log() const;
  // `env` with this server as its DISPLAY.
  Environment on_display(Environment env) const;

  // Stops the server with SIGSTOP and returns once it is stopped (at most
  // 60 s, a bound on a hang): as a wedged server, it keeps its connections
  // and its socket takes new ones into the backlog, but nothing is answered.
  void pause();
  // Lets a paused server go on (SIGCONT).
  void resume();

  // Polls `xdotool search <query>` until it finds a window, for at most
  // `limit`, while `keep_waiting` holds; the first window id, or empty.
  std::string wait_for_window(const std::vector<std::string>& query,
                              const std::function<bool()>& keep_waiting,
                              std::chrono::seconds limit = std::chrono::seconds(120)) const;

  // Takes screenshots of the whole screen into `shot` with ImageMagick until
  // one shows more than a plain root window (a window is mapped before its
  // first frame is drawn), for at most `limit`. The spread of the last one's
  // pixel values (standard deviation, 0 to 1); -1 when a screenshot could not
  // be taken.
  double wait_until_drawn(const std::filesystem::path& shot,
                          std::chrono::seconds limit = std::chrono::seconds(60)) const;

  // Runs an X client (xdotool, ImageMagick) on this display to its end.
  RunResult run_client(const std::vector<std::string>& argv) const;

 private:
  TempDir dir_{"j4-xvfb-"};
  std::optional<ChildProcess> server_;
  std::string display_;
  bool paused_ = false;
};

// Where a test leaves its screenshot `name` for a person to look at: the
// build folder (J4_TEST_BINARY_DIR, which ctest sets), else the temporary
// folder.
std::filesystem::path screenshot_path(const std::string& name);

}  // namespace j4::testing
