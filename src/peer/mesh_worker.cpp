/*
 * Runs the mesh worker's loop on its own thread. mesh_worker_main opens the state from the
 * database and publishes a status, then waits on the timer for either a command or the end of the
 * sync interval. An elapsed interval runs a sync round; a command goes through handle, which
 * dispatches on the variant alternative and publishes a status after every command except
 * Shutdown. The state lives in the loop's frame for the thread's whole life.
 * start_mesh_worker_thread returns the runtime handle with the thread, and start_mesh_worker keeps
 * only the handle.
 */
#include "peer/mesh_worker.hpp"

#include <type_traits>
#include <variant>

#include "core/util/always_false.hpp"
#include "peer/mesh_enrollment_save.hpp"
#include "peer/mesh_sync.hpp"
#include "peer/mesh_worker_report.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
namespace cmd = core::mesh_worker::mesh_command;

// Saves unless the settlement's deadline has passed and abandon() succeeds. The reply carries
// whether the save happened, and only a saved enrollment is followed by a sync round.
void handle_enroll(MeshWorkerState& state, cmd::Enroll& enroll) {
  mw::EnrollSettlement* settlement = enroll.settlement.get();
  // One that arrives past its deadline is not even begun.
  const bool late = settlement != nullptr &&
                    std::chrono::steady_clock::now() >= settlement->deadline() &&
                    settlement->abandon();
  const bool saved = !late && save_mesh_enrollment(state, enroll.enrollment, settlement);
  enroll.reply.send(saved);  // when nobody waits any more, it goes nowhere
  if (saved) sync_mesh_policy(state);
}

// Handles one command; false for Shutdown.
bool handle(MeshWorkerState& state, mw::MeshCommand& command) {
  // Each alternative except Shutdown publishes and returns true. The static_assert stops
  // compilation when a command type has no branch.
  return std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::Shutdown>) {
          return false;
        } else {
          if constexpr (std::is_same_v<C, cmd::SavePair>) {
            if (c.enrollment) save_mesh_enrollment(state, *c.enrollment);
            sync_mesh_policy(state);  // also when saving failed
          } else if constexpr (std::is_same_v<C, cmd::Enroll>) {
            handle_enroll(state, c);
          } else if constexpr (std::is_same_v<C, cmd::Unpair>) {
            // Clears the enrollment without running a sync round.
            clear_mesh_enrollment(state);
          } else if constexpr (std::is_same_v<C, cmd::SyncNow>) {
            sync_mesh_policy(state);
          } else if constexpr (std::is_same_v<C, cmd::SetLinkState>) {
            state.link_state = c.state;
            sync_mesh_policy(state);
          } else {
            static_assert(core::kAlwaysFalse<C>, "unhandled alternative");
          }
          publish_mesh_status(state);
          return true;
        }
      },
      command);
}

}  // namespace

void mesh_worker_main(core::Sender<mw::MeshWorkerEvent> events,
                      core::Receiver<mw::MeshCommand> commands, std::filesystem::path database,
                      MeshWorkerSetup setup) {
  // On failure, the error's text goes out as a Failure event and the thread ends before any status
  // is published.
  auto opened = open_mesh_worker_state(events, database, setup);
  if (!opened) {
    events.send(mw::mesh_event::Failure{opened.error().display()});
    return;
  }
  MeshWorkerState& state = *opened;
  // A timer from the setup replaces the real one, so the waits can be driven from outside.
  std::shared_ptr<MeshTimer> timer = setup.timer ? setup.timer : std::make_shared<RealMeshTimer>();
  publish_mesh_status(state);
  for (;;) {
    // Waits at most the interval that the latest round set.
    MeshWait next = timer->wait(commands, state.sync_interval);
    switch (next.outcome) {
      case MeshWait::Outcome::Closed:
        return;
      case MeshWait::Outcome::DeadlinePassed:
        sync_mesh_policy(state);
        publish_mesh_status(state);
        break;
      case MeshWait::Outcome::Command:
        // Shutdown ends the loop, and with it the state.
        if (!handle(state, *next.command)) return;
        break;
    }
  }
}

core::Result<StartedMeshWorker> start_mesh_worker_thread(const std::filesystem::path& database,
                                                         MeshWorkerSetup setup) {
  auto [runtime, worker] = mw::MeshRuntime::make();
  // The lambda owns the worker's channel ends, a copy of the path and the setup, so the thread
  // shares nothing with the caller's frame.
  auto thread = core::start_thread(kMeshThreadName, [commands = std::move(worker.commands),
                                                     events = std::move(worker.events), database,
                                                     setup = std::move(setup)]() mutable {
    mesh_worker_main(std::move(events), std::move(commands), std::move(database), std::move(setup));
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  return StartedMeshWorker{std::move(runtime), std::move(*thread)};
}

core::Result<mw::MeshRuntime> start_mesh_worker(const std::filesystem::path& database,
                                                MeshWorkerSetup setup) {
  auto started = start_mesh_worker_thread(database, std::move(setup));
  if (!started) return std::unexpected(std::move(started.error()));
  return std::move(started->runtime);  // the thread runs on, detached
}

}  // namespace j4::peer
