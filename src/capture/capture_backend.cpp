#include "capture/capture_backend.hpp"

#include "core/log/log.hpp"

namespace j4::capture {

ListenerCaptureBackend::ListenerCaptureBackend(std::unique_ptr<NotificationListener> listener,
                                               CapturePacing pacing)
    : listener_(std::move(listener)), pacing_(std::move(pacing)) {}

CaptureStatus ListenerCaptureBackend::check_access() { return check_listener_access(*listener_); }

core::Status ListenerCaptureBackend::run(core::Sender<CapturedNotification> sender) {
  return run_notification_capture(*listener_, std::move(sender), pacing_);
}

void run_capture_backend(CaptureBackend& backend, core::Sender<CapturedNotification> sender) {
  // The run gets a copy: the channel closes only after the line is logged.
  if (auto ran = backend.run(sender); !ran) {
    log::error("j4_workspace_suite::app", "capture backend stopped: {}", ran.error().display());
  }
}

core::Result<core::Receiver<CapturedNotification>> start_capture_thread(
    std::shared_ptr<CaptureBackend> backend) {
  auto [sender, receiver] = core::make_channel<CapturedNotification>();
  auto thread =
      core::start_thread("", [backend = std::move(backend), sender = std::move(sender)]() mutable {
        run_capture_backend(*backend, std::move(sender));
      });
  if (!thread) return std::unexpected(std::move(thread.error()));
  // Never joined: dropping the handle detaches the thread, which ends with the
  // process or once nobody receives its records.
  return std::move(receiver);
}

}  // namespace j4::capture
