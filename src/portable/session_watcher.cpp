/*
 * Runs one session's watch loop. After returning early on a missing or already set stop flag, each
 * pass checks the worker and the generation, then the deadline and, with a drive, the presence and
 * then the drive, and pauses one period. Any failing check latches the session's stop.
 */
#include "portable/session_watcher.hpp"

namespace j4::portable {
namespace {

bool set(const StopFlag& flag) { return flag && flag->is_set(); }

// True while the worker has neither stopped nor moved on.
bool worker_wants_it(const WatchdogConfig& config) {
  if (set(config.worker_stop)) return false;
  return !config.generation || config.generation->load() == config.generation_at_start;
}

}  // namespace

void run_session_watcher(WatchdogConfig config) {
  if (!config.session_stop) return;
  if (config.session_stop->is_set()) return;
  const WorkerTiming timing = completed(std::move(config.timing));
  std::unique_ptr<PresenceSource> presence;
  if (config.drive && config.presence) presence = config.presence();

  while (worker_wants_it(config)) {
    if (!config.deadline || timing.clock->monotonic_ms() >= config.deadline->get()) break;
    if (config.drive) {
      if (!presence || !user_present(*presence)) break;
      if (!config.drives || !drive_still_present(*config.drive, *config.drives)) break;
    }
    timing.pause(kWatcherPeriod);
    // Stopped by someone else during the pause: it returns without checking again or touching the
    // flag.
    if (config.session_stop->is_set()) return;
  }
  config.session_stop->request_stop();
}

}  // namespace j4::portable
