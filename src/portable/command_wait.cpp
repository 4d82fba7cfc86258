/*
 * Provides the real per-turn command wait, and substitutes it for a wait that is unset.
 */
#include "portable/command_wait.hpp"

namespace j4::portable {

WaitOutcome wait_for_command(core::Receiver<WorkerCommand>& commands,
                             std::chrono::milliseconds limit) {
  WaitOutcome outcome;
  outcome.command = commands.recv_for(limit);
  // closed is checked only when nothing arrived, so a command taken from a closing channel is
  // still delivered.
  if (!outcome.command) outcome.closed = commands.is_closed();
  return outcome;
}

CommandWait completed(CommandWait wait) {
  if (wait) return wait;
  return wait_for_command;
}

}  // namespace j4::portable
