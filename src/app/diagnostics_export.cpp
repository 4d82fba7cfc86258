#include "app/diagnostics_export.hpp"

#include <optional>

#include "app/log/log_file_format.hpp"
#include "core/util/fd_io.hpp"
#include "core/util/host_os.hpp"
#include "core/util/private_files.hpp"
#include "release/app_dirs.hpp"
#include "release/release_identity.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;

// Up to kLogFileLimit bytes of the log file; nothing when it cannot be opened
// as a file of the program's folders: missing, or what else is there (a FIFO
// or a device could block the UI thread on open or read; a link or a file
// with another name or of another account is another file, any the user can
// read, which does not belong in the export).
core::Result<std::optional<std::string>> read_log(const fs::path& path) {
  auto fd = core::open_private_file(path, core::PrivateFileAccess::Read);
  if (!fd) return std::nullopt;
  return core::with_context(core::read_at_most(fd->get(), kLogFileLimit), "reading a log file");
}

core::Result<std::string> export_contents(const fs::path& logs) {
  std::string contents = diagnostics_header();
  for (int generation = kOldestLogGeneration; generation >= 0; --generation) {
    auto log = read_log(logs / log_file_name(generation));
    if (!log) return std::unexpected(std::move(log.error()));
    if (*log) contents += **log;
  }
  return contents;
}

// Written to a new file beside the export, which then takes the export's name:
// whatever had the name is never opened and keeps its contents.
core::Status write_export(const fs::path& path, const fs::path& logs) {
  auto contents = export_contents(logs);
  if (!contents) return std::unexpected(std::move(contents.error()));
  return core::with_context(core::replace_private_file(path, *contents),
                            "writing the diagnostics export");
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
