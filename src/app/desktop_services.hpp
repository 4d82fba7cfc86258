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

#include "account/link_settings.hpp"
#include "capture/capture_backend.hpp"
#include "capture/capture_status.hpp"
#include "capture/captured_notification.hpp"
#include "capture/ingest_runtime.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/local_store.hpp"
#include "core/util/channel.hpp"
#include "core/util/env.hpp"
#include "core/util/error.hpp"
#include "core/util/open_external.hpp"
#include "host/portable_tab.hpp"
#include "relay/relay_runtime.hpp"

namespace j4::app {

struct DesktopServices {
  // Where the database lives (XDG_DATA_HOME and HOME).
  core::EnvLookup env = core::process_env();

  // Starts the ingest thread (the pipeline with a store connection of its
  // own) over the database and the stored ORVO pairing; fails when its store
  // cannot be opened or the thread cannot be created.
  std::function<core::Result<capture::IngestRuntime>(const std::filesystem::path& database,
                                                     const core::store::IngestConfig& orvo)>
      ingest;
  // Whether this session lets the program read notifications; asked once,
  // before the capture starts.
  std::function<capture::CaptureStatus()> check_access;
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
  // What the Account screen's sign-in and activation talk to and wait for:
  // the service addresses, the client id, the loopback port, the limits, the
  // clock and the browser opener.
  account::AccountLinkSettings account_link{};
  // The Portable console tab's host worker starter, drives, clock and the
  // console program it copies; an empty starter: the host cannot be enabled.
  host::PortableHostServices portable_host{};
};

// The services of the desktop program as built now.
DesktopServices desktop_services();

// Points check_access and capture at `backend`: the first asks it, the
// second starts the capture thread over it (a thread that does not start is
// logged and nothing is captured).
void use_capture_backend(DesktopServices& services,
                         std::shared_ptr<capture::CaptureBackend> backend);

// Points ingest at the real ingest thread, started with `options` (their
// token slots, client and close waits) over the database and the pairing
// that each start is given.
void use_ingest_thread(DesktopServices& services, capture::IngestRuntimeOptions options = {});

}  // namespace j4::app
