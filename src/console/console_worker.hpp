#pragma once
// The console's worker: the one thread of the console program that talks to
// the mesh service and runs the audio. Each turn it first checks that the
// drive it started from is still there and that the user is present, then
// waits up to 2 s for a command from the screen and sends one call:
//
//   Stop            {"op": "stop", "requestId": the state's, null when none}
//   RequestAccess   {"op": "request"}
//   Redeem          {"op": "redeem", "requestId", "code"}
//   SetMode         {"op": "mode", "requestId", "mode"}   (the session stops first)
//   nothing         {"op": "heartbeat", "requestId"} while active, once 15 s
//                   have passed since the last one; {"op": "poll"} otherwise
//
// every body carrying the run's instance secret. It adopts each reply and
// runs the client side of the media link while the service reports active a
// session that this run redeemed (the redeemed mark); an active session it
// did not redeem is stopped at once. A Redeem whose call failed counts as
// this run's when a later reply shows that request active (the service
// carried it out, but its answer was lost or came after the time-out). After
// every turn it sends State, and LinkStatus while a session runs or the
// state is "active" ("Audio off" without a session); after a failed call the
// failure's Message, and the state becomes "closed" when it was active (the
// session is stopped at the service) or the state that a second poll
// reports. A successful turn that enters "active", leaves it, or ends a
// request before it became active also sends the Message that the change
// calls for (turn_message.hpp): an empty one clears what no longer holds,
// and a session's end leaves its reason.
//
// Lock-out: when the drive is gone or replaced, or the user is absent (the
// session locked, or no input for more than 299999 ms), the worker stops the
// session and the request, sends State {"state": "idle"} and the Message
// "Console locked...", and ends; only a new start from the drive unlocks.
// It always ends with Ended.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/error.hpp"
#include "portable/audio_device.hpp"
#include "portable/command_wait.hpp"
#include "portable/console_config.hpp"
#include "portable/media_link.hpp"
#include "portable/removable_drive.hpp"
#include "portable/user_presence.hpp"
#include "portable/worker_handle.hpp"
#include "portable/worker_timing.hpp"

namespace j4::console {

// How long an active session may go without a heartbeat.
inline constexpr std::int64_t kHeartbeatIntervalMs = 15'000;

struct ConsoleWorkerConfig {
  portable::ConsoleConfig config;
  // The drive the console started from.
  portable::RemovableDrive start_drive;
  // Where the drives and the user's presence are read; a missing one counts
  // as a drive gone and a user absent.
  std::shared_ptr<const portable::DriveSource> drives;
  portable::PresenceSourceFactory presence;

  // What the worker uses; each one left empty is the system's.
  // The clock of heartbeats and deadlines, and the watchers' pause.
  portable::WorkerTiming timing;
  // The turn's wait for a command: portable::wait_for_command.
  portable::CommandWait wait;
  // The run's instance secret: make_instance_secret.
  std::function<core::Result<std::string>()> instance_secret;
  // The media links' sound system: the platform's.
  std::shared_ptr<portable::AudioBackend> audio;
  // The media link thread's body: run_media_link.
  std::function<void(portable::MediaLinkConfig)> run_link;
  // An extra CA bundle for the service (tests).
  std::optional<std::string> ca_file;
};

// The thread body: runs run_console_worker, then sends Ended.
void console_worker_main(ConsoleWorkerConfig config, portable::WorkerEnds ends);

// The start (a failing random source sends the Message for
// "random_unavailable" and makes no call), then the turns until Shutdown, a
// closed command channel or a lock-out.
void run_console_worker(ConsoleWorkerConfig& config, portable::WorkerEnds& ends);

// Starts console_worker_main on a new unnamed thread. Error
// "thread_spawn_failed".
core::Result<portable::WorkerHandle> start_console_worker(ConsoleWorkerConfig config);

}  // namespace j4::console
