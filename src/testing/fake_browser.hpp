#pragma once
// A stand-in for the user's browser, to hand to code that opens addresses
// (an ExternalOpener): each address opened is recorded and fetched with a GET
// on a thread of its own, following redirects, as a browser would load it.
//
//   FakeBrowser browser;
//   settings.open_browser = browser.opener();
//   ...
//   ASSERT_TRUE(browser.wait_for_visits(1, 30s));
//
// The opener may outlive the browser object (a thread can hold a copy); it
// then refuses. The destructor waits for the fetches under way.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/open_external.hpp"

namespace j4::testing {

class FakeBrowser {
 public:
  explicit FakeBrowser(std::optional<std::string> ca_file = std::nullopt);
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  core::ExternalOpener opener();
  // From now on the opener fails with "external_open_failed" and loads nothing.
  void refuse_to_open(bool refuse = true);

  // Every address handed to the opener, in order.
  std::vector<std::string> opened() const;
  // Waits until `count` fetches have finished; false on time-out.
  bool wait_for_visits(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace j4::testing
