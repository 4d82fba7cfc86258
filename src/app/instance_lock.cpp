#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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
  const auto path = instance_lock_path(data_dir);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                        core::kPrivateFileMode);
  if (fd < 0) return std::unexpected(lock_error(path, "opening", errno));
  InstanceLock lock(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(lock_error(path, "checking", errno));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected(lock_error(path, "checking", EPERM));
  }

  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return core::fail_code(std::string(kAlreadyOpenCode));
    return std::unexpected(lock_error(path, "taking", err));
  }
  return lock;
}

core::Result<InstanceLock> acquire_instance_lock(const core::EnvLookup& env) {
  auto data_dir = release::app_data_dir(env);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  return acquire_instance_lock(*data_dir);
}

}  // namespace j4::app
