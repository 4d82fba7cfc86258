// Starts a program on the X display of $DISPLAY and reports how long its first
// painted pixel took to reach the screen, and, some seconds after the start,
// its resident memory and threads; then ends it.
//
// Usage: j4_first_pixel_probe [--settle SECONDS] -- PROGRAM [ARGS...]
//
// Every 2 ms the probe reads one row across the middle of the root window and
// compares it with the row read before the program started; the first
// difference is the first painted pixel. Start the X server with a plain
// root (Xvfb -br) and no window manager, so that only the program paints.
// Prints one line of key=value fields:
//   first_pixel_ms  from the fork to the first painted pixel
//   cpu_ms  CPU time the program's threads had used by then (less bent by
//           a busy machine than the wall time)
//   rss_kib, anon_kib, file_kib, threads  from /proc/PID/status at the settle time
//   libcrypto  1 when OpenSSL's libcrypto is mapped into the program, else 0
// Exits 1 when the program ends first or paints nothing within 60 s.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void sleep_ms(double ms) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ms / 1e3);
  ts.tv_nsec = static_cast<long>((ms - static_cast<double>(ts.tv_sec) * 1e3) * 1e6);
  nanosleep(&ts, nullptr);
}

// The bytes of one row of the root window.
std::vector<char> read_row(Display* display, Window root, int y, unsigned width) {
  XImage* image = XGetImage(display, root, 0, y, width, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<char> row(image->data, image->data + image->bytes_per_line);
  XDestroyImage(image);
  return row;
}

// The value in kB of a "Name:   123 kB" line of /proc/PID/status; -1 if absent.
long status_field(const std::string& status, const char* name) {
  const std::string key = std::string("\n") + name + ":";
  const auto at = status.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + key.size(), nullptr, 10);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CPU time in ms of the live threads of `pid` (the first field of each
// thread's schedstat, in ns).
double cpu_ms_of(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total_ns = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      total_ns += std::atof(read_text(tasks + "/" + entry->d_name + "/schedstat").c_str());
    }
    closedir(dir);
  }
  return total_ns / 1e6;
}

void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    sleep_ms(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  double settle_s = 10;
  int first = 1;
  while (first < argc && std::strcmp(argv[first], "--") != 0) {
    if (std::strcmp(argv[first], "--settle") == 0 && first + 1 < argc) {
      settle_s = std::atof(argv[first + 1]);
      first += 2;
    } else {
      std::fprintf(stderr, "usage: %s [--settle SECONDS] -- PROGRAM [ARGS...]\n", argv[0]);
      return 2;
    }
  }
  if (first + 1 >= argc) {
    std::fprintf(stderr, "usage: %s [--settle SECONDS] -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_pixel_probe: no X display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const auto width = static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display)));
  const int y = DisplayHeight(display, DefaultScreen(display)) / 2;
  const std::vector<char> before = read_row(display, root, y, width);

  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[first + 1], argv + first + 1);
    _exit(127);
  }

  double first_pixel = -1, cpu = -1;
  while (now_ms() - start < 60e3) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "first_pixel_probe: %s ended before painting\n", argv[first + 1]);
      return 1;
    }
    if (read_row(display, root, y, width) != before) {
      first_pixel = now_ms() - start;
      cpu = cpu_ms_of(pid);
      break;
    }
    sleep_ms(2);
  }
  XCloseDisplay(display);
  if (first_pixel < 0) {
    std::fprintf(stderr, "first_pixel_probe: nothing painted within 60 s\n");
    end_child(pid);
    return 1;
  }

  const double wait = settle_s * 1e3 - (now_ms() - start);
  if (wait > 0) sleep_ms(wait);
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string status = "\n" + read_text(proc + "/status");
  const bool crypto = read_text(proc + "/maps").find("/libcrypto.so") != std::string::npos;
  std::printf(
      "first_pixel_ms=%.1f cpu_ms=%.1f rss_kib=%ld anon_kib=%ld file_kib=%ld threads=%ld "
      "libcrypto=%d\n",
      first_pixel, cpu, status_field(status, "VmRSS"), status_field(status, "RssAnon"),
      status_field(status, "RssFile"), status_field(status, "Threads"), crypto ? 1 : 0);
  std::fflush(stdout);
  end_child(pid);
  return 0;
}
