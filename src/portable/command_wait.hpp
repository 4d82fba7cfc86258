#pragma once
// A portable worker's wait for the UI's next command, once per turn. The wait
// is injected so that tests run the workers' turns in virtual time: their
// wait hands over queued commands and lets a turn's 2 s pass only when the
// test says so.

#include <chrono>
#include <functional>
#include <optional>

#include "core/util/channel.hpp"
#include "portable/worker_messages.hpp"

namespace j4::portable {

// How long a turn waits for a command before it polls.
inline constexpr std::chrono::milliseconds kCommandWaitLimit{2000};

struct WaitOutcome {
  // Nothing: the time ran out, or the channel closed.
  std::optional<WorkerCommand> command;
  // The UI's end is gone and nothing is left to take: the worker ends.
  bool closed = false;
};

using CommandWait = std::function<WaitOutcome(core::Receiver<WorkerCommand>& commands,
                                              std::chrono::milliseconds limit)>;

// The real wait: the next command within `limit`, or why none came.
WaitOutcome wait_for_command(core::Receiver<WorkerCommand>& commands,
                             std::chrono::milliseconds limit);

// `wait` when it is set, else wait_for_command.
CommandWait completed(CommandWait wait);

}  // namespace j4::portable
