#pragma once
// The single-instance lock: one desktop program per data folder.
//
// The lock is an exclusive flock on "instance.lock" inside the application
// data folder, the folder it protects. Every run that uses that folder meets
// it, whatever else its environment says (XDG_RUNTIME_DIR, a session or none,
// another user id as with su): the folder, not a name, is the key, so two paths
// to one folder (a link, a bind mount) meet too, and no other account can
// plant or hold a file in the folder (created 0700) to block the program. The
// folder and the lock file must be this user's: a run of another user id on
// the same folder (root with this user's HOME) is refused whether or not the
// program runs. The kernel
// drops the lock when the holder exits, however it exits, so a crashed instance
// never blocks the next one. The file lives on the file system that holds the
// database, whose own locks work there too.

#include <filesystem>
#include <string_view>

#include "core/util/env.hpp"
#include "core/util/error.hpp"

namespace j4::app {

// The error of a start while another instance holds the lock.
inline constexpr std::string_view kAlreadyOpenCode = "application_already_open";

// The lock file of the data folder `data_dir`.
std::filesystem::path instance_lock_path(const std::filesystem::path& data_dir);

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
  friend core::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& data_dir);
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock of the data folder `data_dir` without waiting, creating the
// folder (0700, with its missing ancestors) and the lock file (0600) when they
// are missing; a lock file that others may open (left so by hand or by an
// older version) is made 0600 before it is taken. Error kAlreadyOpenCode when
// another process holds it; an error naming the path when the folder cannot be
// created or is not this user's, or the file cannot be opened or locked, or is
// not a regular file of this user with a single link (a planted file or link
// is refused, never followed).
core::Result<InstanceLock> acquire_instance_lock(const std::filesystem::path& data_dir);

// The lock of this program's data folder (release::app_data_dir), refused with
// check_data_folders's error when a folder the program makes for it is not a
// directory of this user; app_data_dir's error when the folder cannot be
// determined.
core::Result<InstanceLock> acquire_instance_lock(const core::EnvLookup& env = core::process_env());

}  // namespace j4::app
