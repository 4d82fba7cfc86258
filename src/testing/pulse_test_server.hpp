#pragma once
// A private PulseAudio server for tests and benchmarks: started in a temporary
// runtime folder with four null sinks, reached through PULSE_SERVER, and ended
// with its owner. Also plays and records through the server with pacat and
// parec. Included by tests and benchmarks only.

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/child_process.hpp"

extern char** environ;

namespace j4::testing {

// True when the test runs inside scripts/test-session, where a missing sound
// server is a failure rather than a reason to skip.
inline bool in_test_session() {
  const char* value = std::getenv("J4_TEST_SESSION");
  return value != nullptr && std::string(value) == "1";
}

using j4::testing::ChildProcess;

// The null sinks of the server, each in its own sample format.
struct NullSink {
  const char* name;
  const char* format;  // as the server spells it
  std::uint32_t rate;
  std::uint16_t channels;
};

// Four null sinks: "j4_int16" (16-bit, 44100 Hz, stereo; the default at start),
// "j4_float" (32-bit float, 48000 Hz, stereo), "j4_int24" (packed 24-bit,
// 96000 Hz, stereo) and "j4_int32" (32-bit, 32000 Hz, mono).
//
// The sinks run without rewinds, which bounds how far ahead of the clock they
// mix to 50 ms. With rewinds, an idle null sink mixes 2 s at a time; a stream
// that then asks for a low latency shrinks the sink's rewind limit to that
// latency before the sink takes back what it mixed, so the sink stays up to
// 2 s ahead and neither a new playback stream nor a monitor recording gets
// anything until that block has passed. Right after the server starts that is
// nearly 2 s, longer than a test cares to wait for its first sound.
class PulseTestServer {
 public:
  // As a desktop's server runs its own: above the clients' audio threads.
  static constexpr int kServerPriority = 5;
  static constexpr const char* kInt16Sink = "j4_int16";
  static constexpr const char* kFloatSink = "j4_float";
  static constexpr const char* kInt24Sink = "j4_int24";
  static constexpr const char* kInt32Sink = "j4_int32";
  static constexpr NullSink kSinks[] = {
      {kInt16Sink, "s16le", 44'100, 2},
      {kFloatSink, "float32le", 48'000, 2},
      {kInt24Sink, "s24le", 96'000, 2},
      {kInt32Sink, "s32le", 32'000, 1},
  };

  PulseTestServer(const PulseTestServer&) = delete;
  PulseTestServer& operator=(const PulseTestServer&) = delete;

  ~PulseTestServer() {
    server_.reset();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // Starts the server and points this process's PULSE_SERVER at it. Nothing
  // when it cannot be started or does not answer within 15 s; `why` tells.
  static std::unique_ptr<PulseTestServer> start(std::string& why) {
    std::unique_ptr<PulseTestServer> owned(new PulseTestServer());
    PulseTestServer& server = *owned;
    std::string pattern = (std::filesystem::temp_directory_path() / "j4-pulse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why = "cannot make a temporary folder";
      return nullptr;
    }
    server.dir_ = pattern;
    server.socket_ = server.dir_ + "/native";
    std::filesystem::create_directories(server.dir_ + "/home");
    std::vector<std::string> argv = {
        "pulseaudio",          "--daemonize=no",    "--system=false",    "--exit-idle-time=-1",
        "--disallow-exit",     "--use-pid-file=no", "--disable-shm=yes", "-n",
        "--log-target=stderr",
    };
    for (const NullSink& sink : kSinks) {
      argv.push_back(std::string("--load=module-null-sink norewinds=1 sink_name=") + sink.name +
                     " format=" + sink.format + " rate=" + std::to_string(sink.rate) +
                     " channels=" + std::to_string(sink.channels));
    }
    argv.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + server.socket_);
    auto child = ChildProcess::start(argv, server.environment(), server.dir_ + "/server.log");
    if (!child) {
      why = "cannot start pulseaudio";
      return nullptr;
    }
    server.server_ = std::move(child);
    if (!server.wait_until_listening(std::chrono::seconds(15))) {
      why = "pulseaudio did not answer; its log is in " + server.dir_;
      server.dir_.clear();  // kept for the reader
      return nullptr;
    }
    server.run_threads_realtime();
    ::setenv("PULSE_SERVER", server.server_address().c_str(), 1);
    return owned;
  }

  std::string server_address() const { return "unix:" + socket_; }

  // A desktop's sound server moves audio on real-time threads; this one, of
  // the same user, gets that where the user may set it (its sinks' threads
  // ask by themselves), so that on a loaded machine the streams under test
  // are not starved by the server. Best effort: without it the server runs
  // as started.
  void run_threads_realtime() const {
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(server_->pid()) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
      if (tid <= 0 || (::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) continue;
      sched_param param{};
      param.sched_priority = kServerPriority;
      (void)::sched_setscheduler(tid, SCHED_RR, &param);
    }
  }
  const std::string& dir() const { return dir_; }

  // Runs a pulse client tool against this server and waits for it; true on exit status 0.
  bool run_tool(std::vector<std::string> argv) const {
    argv.insert(argv.begin() + 1, "--server=" + server_address());
    auto child = ChildProcess::start(argv, environment(), dir_ + "/tools.log");
    return child && child->wait() == 0;
  }

  bool set_default_sink(const std::string& sink) const {
    return run_tool({"pactl", "set-default-sink", sink});
  }

  // Writes `seconds` of a 16-bit stereo 440 Hz tone at 44100 Hz of the given
  // amplitude (0 to 1) and plays it on `sink` with pacat.
  std::optional<ChildProcess> play_tone(const std::string& sink, double seconds,
                                        double amplitude) const {
    const std::string path = dir_ + "/tone.raw";
    {
      std::ofstream out(path, std::ios::binary);
      const auto frames = static_cast<std::size_t>(seconds * 44'100);
      for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44'100.0);
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
        for (int c = 0; c < 2; ++c) {
          out.put(static_cast<char>(sample & 0xFF));
          out.put(static_cast<char>((sample >> 8) & 0xFF));
        }
      }
    }
    return ChildProcess::start(
        {"pacat", "--server=" + server_address(), "--playback", "--device=" + sink, "--raw",
         "--format=s16le", "--rate=44100", "--channels=2", path},
        environment(), dir_ + "/tools.log");
  }

  // Records the monitor of `sink` as 32-bit float stereo at 48000 Hz into `path`.
  std::optional<ChildProcess> record_monitor(const std::string& sink,
                                             const std::string& path) const {
    return ChildProcess::start(
        {"parec", "--server=" + server_address(), "--device=" + sink + ".monitor", "--raw",
         "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20", path},
        environment(), dir_ + "/tools.log");
  }

 private:
  PulseTestServer() = default;

  // This process's environment with HOME and the runtime folders moved into
  // the private folder, so that nothing of a real session is touched, and
  // without a session bus: servers of tests running side by side would
  // otherwise compete for the server's bus name, and all but one would exit.
  j4::testing::Environment environment() const {
    j4::testing::Environment env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const auto equals = entry.find('=');
      if (equals == std::string::npos) continue;
      env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const char* name :
         {"PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) {
      env.erase(name);
    }
    env["HOME"] = dir_ + "/home";
    env["XDG_RUNTIME_DIR"] = dir_;
    env["XDG_CONFIG_HOME"] = dir_ + "/home/.config";
    env["PULSE_RUNTIME_PATH"] = dir_;
    return env;
  }

  bool wait_until_listening(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string dir_;
  std::string socket_;
  std::optional<ChildProcess> server_;
};

// The loudest sample a growing raw float recording holds so far; read as it grows.
class RecordingLevel {
 public:
  explicit RecordingLevel(std::string path) : path_(std::move(path)) {}

  // Reads what was appended since the last look; the loudest finite sample.
  float update() {
    if (!in_.is_open()) in_.open(path_, std::ios::binary);
    if (!in_.is_open()) return loudest_;
    float sample = 0.0F;
    for (;;) {
      const std::streampos at = in_.tellg();
      if (!in_.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        // A sample still being written is read again next time.
        in_.clear();
        in_.seekg(at);
        return loudest_;
      }
      if (std::isfinite(sample)) loudest_ = std::max(loudest_, std::fabs(sample));
    }
  }

 private:
  std::string path_;
  std::ifstream in_;
  float loudest_ = 0.0F;
};

}  // namespace j4::testing
