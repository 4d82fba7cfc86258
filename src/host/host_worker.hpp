#pragma once
// The desktop's portable host worker: the unnamed thread that runs while the
// user has enabled the audio host. Each turn it waits up to 2 s for a command
// from the Portable console screen, carries it out (prepare a console drive,
// approve a request with a new access code, stop a request), polls the mesh
// service's portable endpoint, and starts, keeps or ends the media session by
// the session rules (media_session.hpp) while the service reports the request
// it approved as active. It tells the UI everything through WorkerEvents:
//
//   turn:    State (the adopted session state), then LinkStatus while a
//            session runs or the state is "active" ("Audio off" without a
//            session); a failed poll sends the last adopted State, the
//            error's Message, then the same LinkStatus; the next successful
//            poll first sends an empty Message, which takes the error's text
//            back, unless another Message came since
//   Approve: Code with the 8-digit code, or the failure's Message
//   CreateConsole: one Message (console_preparation_message)
//   end:     Ended, always last (after a Message when the start failed)
//
// Start, in order, the first failure ending the worker:
//   the peer credential ("mesh-token:"): "mesh_token_unavailable";
//   check_mesh_ready on the enrollment copy: "mesh_not_ready";
//   the link key ("mesh-key:", load_or_create_host_key).
//
// Only the request this run approved is accepted: any other "approved" or
// "active" request is stopped at the service at once. A failed poll ends
// nothing: the session and its link run on, and the approved request is
// kept. If the service stays unreachable, the session's watcher ends it once
// its deadline (at most 45 s after the last successful poll) passes, and the
// next successful poll that still finds it active stops it at the service.
//
//   auto handle = start_host_worker(std::move(config));   // WorkerHandle
//   handle->send(portable::command::Approve{"r-1", true, false});
//   ... drain handle->events each frame ...
//   portable::stop_portable_worker(optional_handle);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret/secret_slot.hpp"
#include "core/store/mesh_peer.hpp"
#include "core/util/error.hpp"
#include "host/access_code.hpp"
#include "host/drive_files.hpp"
#include "host/portable_tab_state.hpp"
#include "portable/audio_device.hpp"
#include "portable/command_wait.hpp"
#include "portable/media_link.hpp"
#include "portable/removable_drive.hpp"
#include "portable/worker_handle.hpp"
#include "portable/worker_timing.hpp"

namespace j4::host {

struct HostWorkerConfig {
  // A copy of the stored mesh enrollment.
  core::store::MeshPeer enrollment;
  // The media link's port (the screen's port field).
  std::uint16_t port = kDefaultMediaPort;
  // Where the media link listens: every IPv4 interface (tests: 127.0.0.1).
  std::string listen_address = "0.0.0.0";

  // What the worker uses; each one left empty is the system's.
  // The peer's two credential-store entries: mesh_secret_slots of the
  // process-wide store.
  std::function<core::secret::MeshSecretSlots(std::string_view peer_id)> secret_slots;
  // The drives that console preparation checks: system_drive_source.
  std::shared_ptr<const portable::DriveSource> drives;
  // Console preparation's file operations: PosixDriveFiles.
  std::shared_ptr<DriveFiles> files;
  // The clock of session deadlines and the watchers' pause.
  portable::WorkerTiming timing;
  // The turn's wait for a command: portable::wait_for_command.
  portable::CommandWait wait;
  // The access codes' random source: the system's key-grade generator.
  RandomFill random;
  // The media links' sound system: the platform's.
  std::shared_ptr<portable::AudioBackend> audio;
  // The media link thread's body: run_media_link (tests record the starts).
  std::function<void(portable::MediaLinkConfig)> run_link;
  // An extra CA bundle for the service (tests).
  std::optional<std::string> ca_file;
};

// The thread body: runs run_portable_worker; when it fails, sends Message
// with the error's portable text; in every case sends Ended last and lets go
// of the event channel.
void portable_worker_main(HostWorkerConfig config, portable::WorkerEnds ends);

// The start steps, then the turns until Shutdown or a closed command channel
// (stopping the session and the current request first). Returns the start
// step's error, or nothing after a normal end.
core::Status run_portable_worker(HostWorkerConfig& config, portable::WorkerEnds& ends);

// Starts portable_worker_main on a new unnamed thread. Error
// "thread_spawn_failed".
core::Result<portable::WorkerHandle> start_host_worker(HostWorkerConfig config);

}  // namespace j4::host
