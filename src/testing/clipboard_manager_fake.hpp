#pragma once
// A clipboard manager for tests of the X11 clipboard writer, on a connection
// and thread of its own. It owns CLIPBOARD_MANAGER and, asked for
// SAVE_TARGETS, does what a real manager does with requests of its own: it
// takes the targets to save from the request's property or else from the
// clipboard's TARGETS, converts them all with one MULTIPLE request, takes the
// CLIPBOARD selection over, and only then answers the owner (the property on
// success, None when the conversion failed). From then on it serves the saved
// values itself. Told so, it refuses every SAVE_TARGETS, or never answers.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/util/unique_fd.hpp"

namespace j4::testing {

enum class ManagerAnswer { Saves, Refuses, Silent };

class FakeClipboardManager {
 public:
  // Takes CLIPBOARD_MANAGER on `display` before returning; aborts the test
  // program when it cannot.
  explicit FakeClipboardManager(const std::string& display,
                                ManagerAnswer answer = ManagerAnswer::Saves);
  ~FakeClipboardManager();
  FakeClipboardManager(const FakeClipboardManager&) = delete;
  FakeClipboardManager& operator=(const FakeClipboardManager&) = delete;

  // The UTF8_STRING values saved so far, in order.
  std::vector<std::string> saved() const;
  // The values of the last save by target name, each as the owner wrote it.
  std::map<std::string, std::string> last_save() const;
  // How many SAVE_TARGETS requests arrived.
  int save_requests() const;
  // The targets asked of the manager as CLIPBOARD's owner, in order.
  std::vector<std::string> served() const;

 private:
  struct Impl;
  void run(Impl& impl);

  std::string display_;
  ManagerAnswer answer_;
  core::UniqueFd stop_read_, stop_write_;
  mutable std::mutex mutex_;
  std::vector<std::string> saved_;
  std::map<std::string, std::string> last_save_;
  int save_requests_ = 0;
  std::vector<std::string> served_;
  std::thread thread_;
};

}  // namespace j4::testing
