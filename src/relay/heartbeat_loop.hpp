#pragma once
// The heartbeat loop, body of the daemon thread "j4-relay-heartbeat". Each
// cycle lists Ollama's models, measures the processor load and posts a
// heartbeat; the reply sets the interval (clamped to 5 s..120 s) and may
// propose an Ollama address (followed only under the loopback rule). A cycle
// whose sync changed the address in use is followed by the next at once, but
// never two such cycles in a row. The jobs loop is released after the first
// attempt, whatever its outcome.

#include "relay/daemon_context.hpp"

namespace j4::relay {

// Runs until the context's stop signal is set: checked at the start of each
// cycle and during the wait between cycles. The stop cuts the model listing
// short (the cycle then posts nothing); the heartbeat post runs to completion.
void run_heartbeat_loop(DaemonContext& context);

}  // namespace j4::relay
