#include "app/instance_lock.hpp"

#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/data_folders.hpp"
#include "core/util/private_files.hpp"
#include "release/app_dirs.hpp"

namespace j4::app {
namespace {

core::Error lock_error(const std::filesystem::path& path, std::string_view what, int err) {
  return core::Error::message(fmt::format("{}", std::strerror(err)))
      .with_context(fmt::format("{} the instance lock {}", what, path.string()));
}

}  // namespace

std::filesystem::path instance_lock_path(const std::filesystem::path& data_dir) {
  return data_dir / "instance.lock";
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  // Closing the only descriptor of the open file drops the flock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

core::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& data_dir) {
  if (auto made = core::create_private_directories(data_dir); !made) {
    return std::unexpected(
        std::move(made.error()).with_context("creating the data directory " + data_dir.string()));
  }
  if (auto own = core::check_own_directory(data_dir); !own) {
    return std::unexpected(
        std::move(own.error()).with_context("checking the data directory " + data_dir.string()));
  }
  const auto path = instance_lock_path(data_dir);
  auto opened = core::open_private_file(path, core::PrivateFileAccess::ReadWriteOrCreate);
  if (!opened) {
    return std::unexpected(
        std::move(opened.error()).with_context("opening the instance lock " + path.string()));
  }
  InstanceLock lock(opened->release());

  // flock needs only a descriptor open for reading: anyone who may open the
  // file may hold the lock and keep the program from starting. One left
  // readable by others (not as made here) is made the user's alone before it
  // is taken.
  struct stat info {};
  if (::fstat(lock.fd_, &info) != 0) return std::unexpected(lock_error(path, "checking", errno));
  if ((info.st_mode & 077) != 0 && ::fchmod(lock.fd_, core::kPrivateFileMode) != 0) {
    return std::unexpected(lock_error(path, "protecting", errno));
  }

  if (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return core::fail_code(std::string(kAlreadyOpenCode));
    return std::unexpected(lock_error(path, "taking", err));
  }
  return lock;
}

core::Result<InstanceLock> acquire_instance_lock(const core::EnvLookup& env) {
  auto data_dir = release::app_data_dir(env);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  // Before anything is made in another account's folder, and again once all
  // are there: one made meanwhile by someone else counted as there.
  if (auto own = check_data_folders(env); !own) return std::unexpected(std::move(own.error()));
  auto lock = acquire_instance_lock(*data_dir);
  if (!lock) return lock;
  if (auto own = check_data_folders(env); !own) return std::unexpected(std::move(own.error()));
  return lock;
}

}  // namespace j4::app
