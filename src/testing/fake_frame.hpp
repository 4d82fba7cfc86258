#pragma once
// A window host's frame context for tests: it records what the application
// asked for.

#include <vector>

#include "ui/window_host.hpp"

namespace j4::testing {

class FakeFrame final : public ui::FrameContext {
 public:
  void request_repaint_after(core::Millis delay) override { repaint_requests.push_back(delay); }
  void request_repaint() override { repaint_requests.push_back(core::Millis(0)); }
  void request_close() override { close_requested = true; }
  void request_attention() override { ++attention_requests; }
  bool dark_theme() const override { return false; }

  std::vector<core::Millis> repaint_requests;
  bool close_requested = false;
  int attention_requests = 0;
};

}  // namespace j4::testing
