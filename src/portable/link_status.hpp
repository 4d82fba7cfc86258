#pragma once
// The media link's current status text, shared between the link thread, which
// replaces it, and the worker, which copies it into its events.

#include <memory>
#include <mutex>
#include <string>

namespace j4::portable {

class LinkStatus {
 public:
  explicit LinkStatus(std::string text = {}) : text_(std::move(text)) {}

  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

using SharedLinkStatus = std::shared_ptr<LinkStatus>;

}  // namespace j4::portable
