#include "portable/worker_handle.hpp"

namespace j4::portable {

bool advances_generation(const WorkerCommand& command) {
  return std::holds_alternative<command::Stop>(command) ||
         std::holds_alternative<command::SetMode>(command) ||
         std::holds_alternative<command::Shutdown>(command);
}

void WorkerHandle::send(WorkerCommand command) {
  // Before the command is queued, so that a watcher sees the change even
  // before the worker has taken the command.
  if (generation && advances_generation(command)) generation->fetch_add(1);
  commands.try_send(std::move(command));
}

std::pair<WorkerHandle, WorkerEnds> make_worker_channels() {
  auto [command_tx, command_rx] = core::make_channel<WorkerCommand>();
  auto [event_tx, event_rx] = core::make_channel<WorkerEvent>();
  StopFlag stop = make_stop_flag();
  SharedGeneration generation = make_generation();
  WorkerHandle handle{std::move(command_tx), std::move(event_rx), stop, generation, std::nullopt};
  WorkerEnds ends{std::move(command_rx), std::move(event_tx), std::move(stop),
                  std::move(generation)};
  return {std::move(handle), std::move(ends)};
}

core::Result<WorkerHandle> start_portable_worker(std::move_only_function<void(WorkerEnds)> body) {
  auto [handle, ends] = make_worker_channels();
  auto thread = core::start_thread("", [body = std::move(body), ends = std::move(ends)]() mutable {
    core::Sender<WorkerEvent> events = ends.events;
    try {
      body(std::move(ends));
    } catch (...) {
      // The worker never sent its last event: the UI would wait for it.
      events.try_send(event::Ended{});
    }
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  handle.thread = std::move(*thread);
  return std::move(handle);
}

void shutdown_portable_worker(WorkerHandle& handle, std::chrono::milliseconds limit) {
  if (handle.stop) handle.stop->request_stop();
  handle.send(command::Shutdown{});
  if (!handle.thread) return;
  // Joins when the thread finishes in time, detaches it otherwise.
  handle.thread->join_for(limit);
  handle.thread.reset();
}

void stop_portable_worker(std::optional<WorkerHandle>& handle, std::chrono::milliseconds limit) {
  if (!handle) return;
  shutdown_portable_worker(*handle, limit);
  handle.reset();
}

}  // namespace j4::portable
