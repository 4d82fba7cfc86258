#pragma once
// The UI's handle on a portable worker thread, and the worker's ends of what
// they share: a command channel to the worker, an event channel back, the
// worker's stop flag (set once, at shutdown; every session watcher reads it)
// and the generation counter.
//
//   auto handle = start_portable_worker([config](WorkerEnds ends) { ... });
//   handle->send(command::Stop{});                // generation advances first
//   while (auto event = handle->events.try_recv()) { ... }
//   stop_portable_worker(optional_handle);         // at most 6 s, then detached

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "core/util/channel.hpp"
#include "core/util/error.hpp"
#include "core/util/thread.hpp"
#include "portable/generation.hpp"
#include "portable/stop_flag.hpp"
#include "portable/worker_messages.hpp"

namespace j4::portable {

// How long a shutdown waits for the worker before leaving it to the process.
inline constexpr std::chrono::milliseconds kWorkerShutdownLimit{6000};

// What the worker thread holds.
struct WorkerEnds {
  core::Receiver<WorkerCommand> commands;
  core::Sender<WorkerEvent> events;
  StopFlag stop;
  SharedGeneration generation;
};

struct WorkerHandle {
  core::Sender<WorkerCommand> commands;
  core::Receiver<WorkerEvent> events;
  StopFlag stop;
  SharedGeneration generation;
  std::optional<core::Thread> thread;

  // Queues `command` without waiting. Stop, SetMode and Shutdown first add
  // one to the generation. A command for a worker that has gone is dropped
  // without a word.
  void send(WorkerCommand command);
};

// Both channels, a clear stop flag and a generation of 0: the handle (without
// a thread) and the worker's ends.
std::pair<WorkerHandle, WorkerEnds> make_worker_channels();

// Starts `body` with the worker's ends on a new unnamed thread and returns the
// handle. A body that throws ends the thread without crossing it; an Ended
// event then tells the UI. Error "thread_spawn_failed".
core::Result<WorkerHandle> start_portable_worker(std::move_only_function<void(WorkerEnds)> body);

// Ends the worker: sets its stop flag, sends Shutdown, and waits until the
// thread has finished, at most `limit`. A thread still running then is left
// to itself (it ends with the process).
void shutdown_portable_worker(WorkerHandle& handle,
                              std::chrono::milliseconds limit = kWorkerShutdownLimit);

// Nothing when `handle` is absent; otherwise shuts the worker down and
// leaves the handle absent, releasing the channels and the shared values.
void stop_portable_worker(std::optional<WorkerHandle>& handle,
                          std::chrono::milliseconds limit = kWorkerShutdownLimit);

}  // namespace j4::portable
