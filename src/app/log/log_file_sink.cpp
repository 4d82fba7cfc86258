#include "app/log/log_file_sink.hpp"

#include "app/log/log_file_format.hpp"
#include "core/util/private_files.hpp"

namespace j4::app {
namespace {

// Set while this thread holds the sink's lock, so that a log call made from there
// (a failure inside the sink reaching the panic hook) is dropped, not deadlocked.
thread_local bool t_inside_sink = false;

}  // namespace

std::unique_ptr<LogFileSink> LogFileSink::open(const std::filesystem::path& dir, LogFileSystem& fs,
                                               const core::Clock& clock) {
  if (!core::create_private_directories(dir)) return nullptr;
  auto file = fs.open_append(dir / log_file_name(0));
  if (!file) return nullptr;
  return std::unique_ptr<LogFileSink>(new LogFileSink(dir, *file, fs, clock));
}

LogFileSink::LogFileSink(std::filesystem::path dir, OpenedLogFile file, LogFileSystem& fs,
                         const core::Clock& clock)
    : dir_(std::move(dir)), fs_(fs), clock_(clock), fd_(file.fd), size_(file.size) {}

LogFileSink::~LogFileSink() {
  if (fd_) fs_.close(*fd_);
}

std::filesystem::path LogFileSink::path_of(int generation) const {
  return dir_ / log_file_name(generation);
}

void LogFileSink::write(log::Level level, std::string_view payload) {
  if (t_inside_sink) return;
  t_inside_sink = true;
  {
    std::lock_guard lock(mutex_);
    std::string line = format_file_line(clock_.wall_ms() / 1000, level, payload);
    if (size_ + line.size() <= kLogFileLimit) {
      if (fd_) size_ += fs_.write(*fd_, line);
    } else if (rotate_locked()) {
      size_ += fs_.write(*fd_, line);
    }
  }
  t_inside_sink = false;
}

bool LogFileSink::rotate_locked() {
  if (fd_) {
    fs_.close(*fd_);
    fd_.reset();
  }
  // A missing "desktop.log" means an earlier rotation moved it and then failed to
  // reopen: there is nothing to shift, only the reopening to retry.
  if (fs_.exists(path_of(0))) {
    // Shift only up to the first free generation, so that a rotation retried after
    // a failed rename does not push the older files out one by one.
    int free_generation = 1;
    while (free_generation <= kOldestLogGeneration && fs_.exists(path_of(free_generation))) {
      ++free_generation;
    }
    if (free_generation > kOldestLogGeneration) {
      free_generation = kOldestLogGeneration;
      fs_.remove(path_of(free_generation));
    }
    for (int generation = free_generation - 1; generation >= 0; --generation) {
      if (!fs_.rename(path_of(generation), path_of(generation + 1))) return false;
    }
  }
  auto file = fs_.open_append(path_of(0));
  if (!file) return false;
  fd_ = file->fd;
  size_ = file->size;
  return true;
}

}  // namespace j4::app
