#pragma once
// The mesh worker: the thread "j4-mesh" that owns the mesh enrollment at run
// time. It runs a sync round when its interval has passed and after most
// commands, and publishes a status snapshot after every step.
//
//   auto runtime = peer::start_mesh_worker(database, peer::default_mesh_worker_setup());
//   runtime->send(core::mesh_worker::mesh_command::SyncNow{});
//
// The thread is never joined: Shutdown (or the last command sender going) ends
// it, and whatever still runs ends with the process.

#include <filesystem>

#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/util/thread.hpp"
#include "peer/mesh_worker_state.hpp"

namespace j4::peer {

inline constexpr std::string_view kMeshThreadName = "j4-mesh";

// The thread body. Opens the worker's state (a failure is sent as a Failure
// with the error's text and ends the thread), publishes, then handles
// commands until Shutdown or until every sender is gone:
//   interval passed: sync, publish;    SavePair: save, sync, publish;
//   Enroll: save, answer, sync if saved, publish;   Unpair: clear, publish;
//   SyncNow: sync, publish;   SetLinkState: store it, sync, publish.
// Every command restarts the wait with a fresh interval.
void mesh_worker_main(core::Sender<core::mesh_worker::MeshWorkerEvent> events,
                      core::Receiver<core::mesh_worker::MeshCommand> commands,
                      std::filesystem::path database, MeshWorkerSetup setup);

// The runtime handle and the worker's thread, for tests that wait for it to end.
struct StartedMeshWorker {
  core::mesh_worker::MeshRuntime runtime;
  core::Thread thread;
};

// Starts "j4-mesh" with mesh_worker_main. Fails with "thread_spawn_failed".
core::Result<StartedMeshWorker> start_mesh_worker_thread(const std::filesystem::path& database,
                                                         MeshWorkerSetup setup);
// The same, leaving the thread to run on its own.
core::Result<core::mesh_worker::MeshRuntime> start_mesh_worker(
    const std::filesystem::path& database, MeshWorkerSetup setup);

}  // namespace j4::peer
