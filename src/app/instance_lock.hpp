#pragma once
// The single-instance lock: one desktop program per user session.
//
// The lock is an exclusive flock on $XDG_RUNTIME_DIR/<application identifier>.lock
// (or /tmp/<application identifier>-<uid>.lock without a usable runtime directory).
// The kernel drops it when the holder exits, however it exits, so a crashed
// instance never blocks the next one.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/util/env.hpp"
#include "core/util/error.hpp"

namespace j4::app {

// The error of a start while another instance holds the lock.
inline constexpr std::string_view kAlreadyOpenCode = "application_already_open";

// Where the lock of `identifier` lives for user `uid`: inside XDG_RUNTIME_DIR
// when it is set to an absolute path, otherwise in /tmp with the uid in the name.
std::filesystem::path instance_lock_path(const core::EnvLookup& env, std::string_view identifier,
                                         uid_t uid);

// Holds the lock until destroyed (or release()d). Move-only.
class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Gives the lock up now; later calls do nothing.
  void release();

 private:
  friend core::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& path);
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock at `path` without waiting. Error kAlreadyOpenCode when another
// process holds it; an error naming the path when the file cannot be opened or
// locked, or when it is not a regular file of this user (a planted file or
// link in a shared directory is refused, never followed).
core::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& path);

// The lock of this program for the current user.
core::Result<InstanceLock> acquire_instance_lock(const core::EnvLookup& env = core::process_env());

}  // namespace j4::app
