#pragma once
// CaptureBackend: what the application object holds of the notification
// capture. check_access is asked once on the UI thread while the application
// is built; run is the body of the unnamed capture thread, started whatever
// check_access answered, never joined.
//
//   auto backend = std::make_shared<ListenerCaptureBackend>(make_listener());
//   CaptureStatus status = backend->check_access();
//   auto receiver = start_capture_thread(backend);  // records arrive here

#include <memory>

#include "capture/captured_notification.hpp"
#include "capture/notification_capture.hpp"
#include "capture/notification_listener.hpp"
#include "core/util/channel.hpp"
#include "core/util/error.hpp"
#include "core/util/thread.hpp"

namespace j4::capture {

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual CaptureStatus check_access() = 0;
  // Blocks while capture goes on; see run_notification_capture.
  virtual core::Status run(core::Sender<CapturedNotification> sender) = 0;
};

// The backend over one notification listener.
class ListenerCaptureBackend final : public CaptureBackend {
 public:
  explicit ListenerCaptureBackend(std::unique_ptr<NotificationListener> listener,
                                  CapturePacing pacing = {});
  CaptureStatus check_access() override;
  core::Status run(core::Sender<CapturedNotification> sender) override;

 private:
  std::unique_ptr<NotificationListener> listener_;
  CapturePacing pacing_;
};

// The capture thread's body: runs the backend; an error is logged once at
// error level (target j4_workspace_suite::app) as "capture backend stopped: "
// and the error with its causes. Nothing restarts it.
void run_capture_backend(CaptureBackend& backend, core::Sender<CapturedNotification> sender);

// Starts the unnamed capture thread over `backend` (which it shares) and
// detaches it; the receiving end of the capture channel. Error
// "thread_spawn_failed".
core::Result<core::Receiver<CapturedNotification>> start_capture_thread(
    std::shared_ptr<CaptureBackend> backend);

}  // namespace j4::capture
