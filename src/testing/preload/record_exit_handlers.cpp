// Loaded with LD_PRELOAD into a program that a test runs (exit_handler_probe.hpp).
// Its destructor runs among the program's exit handlers, when the process
// ends through exit() or a return from main, and never after _exit. It then
// writes, to the file that J4_EXIT_HANDLER_RECORD names, one line for each
// other thread still alive: its id and its name. The file is created even
// when there is none, so that a test can tell the exit handlers ran. Only
// the program started with the variable records: the variable is taken out
// of its environment before main, so that what it starts records nothing.

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A plain array: a static with a destructor would be torn down among the
// exit handlers too, perhaps before the record is written.
char record_path[PATH_MAX] = {};

__attribute__((constructor)) void take_record_path() {
  const char* record = std::getenv("J4_EXIT_HANDLER_RECORD");
  if (record == nullptr || std::strlen(record) >= sizeof record_path) return;
  std::strcpy(record_path, record);
  ::unsetenv("J4_EXIT_HANDLER_RECORD");
}

std::string task_name(const std::string& tid) {
  std::string name;
  const int fd = ::open(("/proc/self/task/" + tid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "?";
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got > 0) name.assign(buffer, static_cast<std::size_t>(got));
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

__attribute__((destructor)) void record_threads_alive_at_exit() {
  if (record_path[0] == '\0') return;
  const std::string self = std::to_string(::syscall(SYS_gettid));
  std::string lines;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      const std::string tid = entry->d_name;
      if (tid == "." || tid == ".." || tid == self) continue;
      lines += "thread " + tid + " \"" + task_name(tid) + "\" alive at exit\n";
    }
    ::closedir(tasks);
  }
  const int fd = ::open(record_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (std::size_t done = 0; done < lines.size();) {
    const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace
