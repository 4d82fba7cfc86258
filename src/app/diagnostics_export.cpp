#include "app/diagnostics_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "app/log/log_file_format.hpp"
#include "core/util/host_os.hpp"
#include "core/util/private_files.hpp"
#include "core/util/unique_fd.hpp"
#include "release/app_dirs.hpp"
#include "release/release_identity.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;

std::unexpected<core::Error> errno_failure(std::string_view what) {
  return std::unexpected(
      core::Error::message(std::generic_category().message(errno)).with_context(std::string(what)));
}

// Up to kLogFileLimit bytes of the log file; nothing when it cannot be opened
// or is not a regular file (which could block the UI thread on open or read),
// is a symbolic link or has another name too (either way another file, any
// the user can read, which does not belong in the export).
core::Result<std::optional<std::string>> read_log(const fs::path& path) {
  core::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1) {
    return std::nullopt;
  }
  std::string bytes(kLogFileLimit, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno_failure("reading a log file");
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

core::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return errno_failure("writing the diagnostics export");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

core::Status write_contents(int fd, const fs::path& logs) {
  if (auto ok = write_all(fd, diagnostics_header()); !ok) return ok;
  for (int generation = kOldestLogGeneration; generation >= 0; --generation) {
    auto log = read_log(logs / log_file_name(generation));
    if (!log) return std::unexpected(std::move(log.error()));
    if (!*log) continue;
    if (auto ok = write_all(fd, **log); !ok) return ok;
  }
  return {};
}

// Written to a new file beside the export, which then takes the export's name:
// whatever had the name is never opened (a FIFO would block the UI thread, a
// hard link would have its other file overwritten) and keeps its contents.
core::Status write_export(const fs::path& path, const fs::path& logs) {
  std::string temporary = path.string() + ".XXXXXX";
  // Created 0600 and new, so nobody else has it open.
  core::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) return errno_failure("creating the diagnostics export");
  core::Status written = write_contents(fd.get(), logs);
  if (written && ::close(fd.release()) != 0) {
    written = errno_failure("closing the diagnostics export");
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = errno_failure("replacing the diagnostics export");
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace

std::string diagnostics_header() {
  const auto& identity = release::release_identity();
  return "V4 idavada diagnostics\nversion=" + std::string(identity.version) +
         " channel=" + std::string(identity.channel) + " os=" + std::string(core::host_os_name()) +
         "\n";
}

core::Status export_diagnostics(const core::EnvLookup& env, const core::ExternalOpener& open) {
  auto data = release::app_data_dir(env);
  if (!data) return std::unexpected(std::move(data.error()));
  auto logs = release::logs_dir(env);
  if (!logs) return std::unexpected(std::move(logs.error()));
  if (auto made = core::create_private_directories(*data); !made) return made;
  if (auto written = write_export(*data / kDiagnosticsFileName, *logs); !written) return written;
  if (!open) return core::fail_code("external_open_failed");
  return open(data->string());
}

core::Status open_logs_folder(const core::EnvLookup& env, const core::ExternalOpener& open) {
  auto logs = release::logs_dir(env);
  if (!logs) return std::unexpected(std::move(logs.error()));
  if (auto made = core::create_private_directories(*logs); !made) return made;
  if (!open) return core::fail_code("external_open_failed");
  return open(logs->string());
}

}  // namespace j4::app
