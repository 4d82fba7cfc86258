#pragma once
// A clipboard manager for tests of the X11 clipboard writer: it owns
// CLIPBOARD_MANAGER and answers a SAVE_TARGETS request by reading the
// clipboard's text from its owner, keeping it, and telling the owner that the
// hand-over is done; or, told so, it never answers.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/util/unique_fd.hpp"

namespace j4::testing {

class FakeClipboardManager {
 public:
  // Takes CLIPBOARD_MANAGER on `display` before returning; aborts the test
  // program when it cannot.
  explicit FakeClipboardManager(const std::string& display, bool answers = true);
  ~FakeClipboardManager();
  FakeClipboardManager(const FakeClipboardManager&) = delete;
  FakeClipboardManager& operator=(const FakeClipboardManager&) = delete;

  // The texts saved so far, in order.
  std::vector<std::string> saved() const;
  // How many SAVE_TARGETS requests arrived.
  int save_requests() const;

 private:
  void run();

  std::string display_;
  bool answers_;
  core::UniqueFd stop_read_, stop_write_;
  mutable std::mutex mutex_;
  std::vector<std::string> saved_;
  int save_requests_ = 0;
  std::thread thread_;
};

}  // namespace j4::testing
