#pragma once
// A DesktopApp with the real ingest thread over a test credential store and
// the ORVO fake, drawn headless: what the capture screens' tests share.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "app/desktop_app_test_support.hpp"
#include "core/store/ingest_config.hpp"
#include "testing/hang_bound.hpp"
#include "testing/headless_ui.hpp"
#include "testing/orvo_fake.hpp"
#include "testing/test_secret_store.hpp"

namespace j4::app::testing {

inline constexpr const char* kOrvoDevice = "desk-1";
inline constexpr const char* kOrvoToken = "orvo_t0ken";

class CaptureAppFixture : public DesktopAppFixture {
 protected:
  CaptureAppFixture() {
    capture::IngestRuntimeOptions ingest;
    ingest.make_slot = secrets_.slot_maker();
    // At close the cancelled call is recorded as soon as the ingest thread is
    // scheduled, which on a busy machine can take far longer than the
    // product's second: the close waits for it as long as that takes.
    ingest.cancel_wait = j4::testing::kHangBound;
    use_ingest_thread(services_, std::move(ingest));
  }

  // Stores a pairing with the ORVO fake (and its token) before the app starts.
  void paired_with_orvo(bool active = true) {
    auto store = core::store::open_local_store(database());
    ASSERT_TRUE(store) << store.error().display();
    ASSERT_TRUE(core::store::save_ingest_config(
        *store, {orvo_.base_url(), kOrvoDevice, "Casa", active, true}));
    secrets_.put(kOrvoDevice, kOrvoToken);
  }

  // Gives the app a capture channel in place of the capture thread; the test
  // sends on the returned end.
  core::Sender<capture::CapturedNotification> fake_capture() {
    auto [sender, receiver] = core::make_channel<capture::CapturedNotification>();
    services_.capture = [rx = std::make_shared<core::Receiver<capture::CapturedNotification>>(
                             std::move(receiver))]() mutable { return std::move(*rx); };
    return std::move(sender);
  }

  // Creates the app and a headless window that draws it.
  void open() {
    app_ = create();
    ASSERT_TRUE(app_);
    j4::testing::HeadlessUiOptions options;
    options.host_window = false;
    options.apply_theme = false;
    options.display_size = {1000, 1600};  // the System screen fits without scrolling
    ui_.emplace([this] { app_->draw(frame_); }, options);
    ui_->frame();
  }

  void show(Screen screen) { ASSERT_TRUE(ui_->click(nav_label(screen))) << nav_label(screen); }

  // Runs frames (logic, then drawing) until `done` holds; false when it does
  // not within a generous bound (the bound only ends a hang).
  bool frames_until(const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      app_->logic(frame_);
      ui_->frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool status_is(std::string_view text) const {
    return app_->status().text && *app_->status().text == text;
  }

  j4::testing::TestSecretStore secrets_;
  j4::testing::OrvoFake orvo_;
  std::unique_ptr<DesktopApp> app_;
  std::optional<j4::testing::HeadlessUi> ui_;
};

}  // namespace j4::app::testing
