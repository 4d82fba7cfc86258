#pragma once
// What the application object starts or asks for while it is built: the
// background workers, the ingest pipeline and the LAN-address probe. Each is
// a starter the application calls once; an empty starter means that this
// build has no such worker, and its screen shows the not-running card.
//
// Tests pass starters of their own (fake workers over the same channels).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/captured_notification.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/local_store.hpp"
#include "core/util/channel.hpp"
#include "core/util/env.hpp"
#include "core/util/error.hpp"
#include "core/util/open_external.hpp"
#include "relay/relay_runtime.hpp"

namespace j4::app {

struct DesktopServices {
  // Where the database lives (XDG_DATA_HOME and HOME).
  core::EnvLookup env = core::process_env();

  // Builds the ingest pipeline over the UI thread's store (which outlives it)
  // and the stored ORVO pairing.
  std::function<std::unique_ptr<capture::NotificationIngest>(core::store::LocalStore& store,
                                                             const core::store::IngestConfig& orvo)>
      ingest;
  // Starts the capture thread; the receiving end of its channel.
  std::function<core::Receiver<capture::CapturedNotification>()> capture;
  // Starts "j4-relay-ui" with the database path; fails when the thread
  // cannot be created.
  std::function<core::Result<relay::RelayRuntime>(const std::filesystem::path& database)> relay;
  // Starts "j4-mesh" with the database path; fails when the thread cannot
  // be created.
  std::function<core::Result<core::mesh_worker::MeshRuntime>(const std::filesystem::path& database)>
      mesh;
  // Starts the update check; the receiving end of its channel (at most one
  // published version arrives).
  std::function<core::Receiver<std::string>()> update_check;
  // This computer's LAN address; an empty text when unknown.
  std::function<std::string()> lan_address;
  // Opens a folder with the desktop's default handler (the diagnostics
  // section's); empty: opening fails.
  core::ExternalOpener open_external;
};

// The services of the desktop program as built now.
DesktopServices desktop_services();

}  // namespace j4::app
