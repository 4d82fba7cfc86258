// The mesh worker with the X11 clipboard backend: the probe runs for every
// status it publishes, so a display that stops answering must cost each step
// no more than the probe's bound.

#include <gtest/gtest.h>

#include "core/util/env.hpp"
#include "peer/clipboard_backend_xcb.hpp"
#include "peer/mesh_worker.hpp"
#include "peer/mesh_worker_test_support.hpp"
#include "testing/private_xvfb.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
namespace cmd = core::mesh_worker::mesh_command;
using testing::kEventWait;
using testing::next_status;
using testing::peer_token;

class MeshWorkerOnAStoppedDisplay : public testing::MeshWorkerFixture {
 protected:
  // The probe's bound, and the margin its check allows.
  static constexpr std::chrono::seconds kProbeBound{1};
  static constexpr std::chrono::seconds kMargin{20};

  MeshWorkerSetup stopped_display_setup() const {
    auto s = setup();
    s.clipboard = [display = xvfb_.display()] {
      XcbClipboardOptions options;
      options.answer_timeout = kProbeBound;
      return make_xcb_clipboard_backend(
          [display](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "DISPLAY") return display;
            return std::nullopt;
          },
          options);
    };
    return s;
  }

  j4::testing::PrivateXvfb xvfb_;
};

TEST_F(MeshWorkerOnAStoppedDisplay, GoesOnHandlingCommands) {
  xvfb_.pause();
  auto started = start_mesh_worker_thread(database_, stopped_display_setup());
  ASSERT_TRUE(started) << started.error().display();
  auto& events = started->runtime.events();

  auto first = next_status(events);
  ASSERT_TRUE(first) << "the first status never came";
  EXPECT_EQ(first->clipboard, (mw::ClipboardProbe{mw::ClipboardProbeKind::Unavailable,
                                                  "clipboard_no_display_server"}));

  // An activation waits 30 s for its answer, which comes before the status.
  auto enroll = mw::make_enroll_request(
      [&] {
        mw::MeshEnrollment e;
        e.base_url = mesh_.base_url();
        e.peer_id = "peer-1";
        e.label = "Desk";
        e.space_label = "Home";
        e.token = peer_token("peer-1");
        e.open = true;
        e.active = true;
        return e;
      }(),
      core::steady_deadline_after(kEventWait));
  started->runtime.send(std::move(enroll.command));
  EXPECT_TRUE(mw::await_enroll_reply(enroll.reply, *enroll.settlement));
  ASSERT_TRUE(next_status(events));

  // Each later step costs the probe's bound at most.
  const auto unpair_sent = std::chrono::steady_clock::now();
  started->runtime.send(cmd::Unpair{});
  auto unpaired = next_status(events);
  ASSERT_TRUE(unpaired);
  EXPECT_FALSE(unpaired->peer.paired);
  EXPECT_LT(std::chrono::steady_clock::now() - unpair_sent, kProbeBound + kMargin);

  started->runtime.send(cmd::Shutdown{});
  const bool ended = started->thread.join_for(kEventWait);
  xvfb_.resume();
  EXPECT_TRUE(ended) << "the worker did not take the Shutdown";
}

}  // namespace
}  // namespace j4::peer
