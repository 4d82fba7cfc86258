#pragma once
// The desktop log file: "desktop.log" in the logs directory, rotated to
// "desktop.1.log" ... "desktop.3.log" before it would grow past kLogFileLimit.
//
// Failures of the sink are never reported: a line that cannot be written is lost.
// After a rotation that ended early the file stays closed; a later line that would
// not fit retries the rotation, one that would fit is dropped.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/log/log_file_system.hpp"
#include "core/log/log.hpp"
#include "core/util/clock.hpp"

namespace j4::app {

class LogFileSink {
 public:
  // Creates `dir` with its missing ancestors (mode 0700) and opens
  // "desktop.log" in it for appending (created with mode 0600, as are the files
  // after a rotation); nothing when any step fails, or when "desktop.log" is
  // not a regular file of this user with a single link: a link, a FIFO or a
  // file of another account in its place leaves the program without a file
  // log, untouched. `fs` and `clock` must outlive the sink.
  static std::unique_ptr<LogFileSink> open(
      const std::filesystem::path& dir, LogFileSystem& fs = posix_log_file_system(),
      const core::Clock& clock = core::SystemClock::instance());

  ~LogFileSink();
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  // Appends one line (the current time, the level, the payload), rotating first
  // when the line would take the file past the limit. Safe from any thread; a
  // call made while this thread is already inside the sink is dropped.
  void write(log::Level level, std::string_view payload);

 private:
  LogFileSink(std::filesystem::path dir, OpenedLogFile file, LogFileSystem& fs,
              const core::Clock& clock);
  std::filesystem::path path_of(int generation) const;
  // Moves the files one generation up and reopens "desktop.log"; false when a
  // step failed (the file then stays closed).
  bool rotate_locked();

  const std::filesystem::path dir_;
  LogFileSystem& fs_;
  const core::Clock& clock_;
  std::mutex mutex_;
  std::optional<int> fd_;  // nothing while closed
  std::uint64_t size_;
};

}  // namespace j4::app
