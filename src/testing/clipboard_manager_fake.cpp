#include "testing/clipboard_manager_fake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "peer/clipboard_read_xcb.hpp"
#include "peer/xcb_connection.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

using peer::XcbConnection;

constexpr std::chrono::seconds kSetupWait{30};

}  // namespace

FakeClipboardManager::FakeClipboardManager(const std::string& display, bool answers)
    : display_(display), answers_(answers) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) setup_failed("creating a pipe");
  stop_read_.reset(fds[0]);
  stop_write_.reset(fds[1]);
  // The selection is taken on the thread's own connection; the constructor
  // waits until it is held.
  std::mutex ready_mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  thread_ = std::thread([&] {
    auto connection = XcbConnection::open(display_);
    if (!connection) setup_failed("connecting the fake clipboard manager to " + display_);
    XcbConnection& x = *connection;
    constexpr std::array<std::string_view, 2> kNames = {"CLIPBOARD_MANAGER", "SAVE_TARGETS"};
    const auto atoms = x.intern(kNames, false, peer::xcb_deadline_after(kSetupWait));
    if (atoms.size() != kNames.size()) setup_failed("interning the clipboard manager's atoms");
    const xcb_window_t window = x.create_window();
    xcb_set_selection_owner(x.get(), window, atoms[0], XCB_CURRENT_TIME);
    const auto cookie = xcb_get_selection_owner(x.get(), atoms[0]);
    auto owner = x.wait_reply_as<xcb_get_selection_owner_reply_t>(
        cookie.sequence, peer::xcb_deadline_after(kSetupWait));
    if (!owner || owner->owner != window) setup_failed("taking CLIPBOARD_MANAGER in a test");
    {
      // Notified under the lock: the constructor's locals go once it returns.
      std::lock_guard lock(ready_mutex);
      ready = true;
      ready_cv.notify_all();
    }

    for (;;) {
      auto event = x.wait_event(peer::XcbDeadline::max(), stop_read_.get());
      if (!event) return;
      if (peer::event_type(*event) != XCB_SELECTION_REQUEST) continue;
      const auto request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
      if (request.selection != atoms[0] || request.target != atoms[1]) {
        peer::send_selection_notify(x, request, XCB_ATOM_NONE);
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        ++save_requests_;
      }
      if (!answers_) continue;
      // Reads the clipboard from its owner over a connection of its own, as
      // a manager does, while the owner goes on serving.
      if (auto reader = XcbConnection::open(display_)) {
        if (auto text = peer::read_xcb_clipboard(*reader)) {
          std::lock_guard lock(mutex_);
          saved_.push_back(text->text);
        }
      }
      peer::send_selection_notify(x, request, request.property);
    }
  });
  std::unique_lock lock(ready_mutex);
  ready_cv.wait(lock, [&] { return ready; });
}

FakeClipboardManager::~FakeClipboardManager() {
  const char stop = 1;
  (void)::write(stop_write_.get(), &stop, 1);
  thread_.join();
}

std::vector<std::string> FakeClipboardManager::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

int FakeClipboardManager::save_requests() const {
  std::lock_guard lock(mutex_);
  return save_requests_;
}

}  // namespace j4::testing
