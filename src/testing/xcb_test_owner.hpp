#pragma once
// A CLIPBOARD owner for tests of the X11 clipboard reader, on a connection and
// thread of its own: it offers the targets it is given (the privacy markers
// and the password managers' hint among them), can refuse TARGETS, leave
// targets it serves out of TARGETS, withhold its answer to chosen targets,
// and serve large values by INCR.

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/util/unique_fd.hpp"

namespace j4::testing {

struct OfferedTarget {
  std::string name;                  // the target's atom name
  std::string bytes;                 // its value, format 8
  std::string type = "UTF8_STRING";  // the property type it is written with
};

struct XcbTestOwnerOptions {
  std::vector<OfferedTarget> targets;
  bool answer_targets = true;      // false: TARGETS is refused (property None)
  std::set<std::string> withheld;  // requests for these get no answer at all
  std::set<std::string> unlisted;  // served when asked for, but not in TARGETS
  // Values longer than this go by INCR, in pieces of this size; 0: never.
  std::size_t incr_chunk = 0;
};

class XcbTestOwner {
 public:
  // Takes CLIPBOARD on `display` before returning; aborts the test program
  // when it cannot.
  XcbTestOwner(const std::string& display, XcbTestOwnerOptions options);
  // Stops serving and closes the connection (the selection goes with it).
  ~XcbTestOwner();
  XcbTestOwner(const XcbTestOwner&) = delete;
  XcbTestOwner& operator=(const XcbTestOwner&) = delete;

  // The target names asked for so far, in order.
  std::vector<std::string> requested() const;

 private:
  struct Impl;
  void run(Impl& impl);

  XcbTestOwnerOptions options_;
  core::UniqueFd stop_read_, stop_write_;
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace j4::testing
