// The capture loop and its passes against a scripted listener.

#include "capture/notification_capture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "capture/capture_backend.hpp"
#include "capture/capture_pass.hpp"
#include "core/util/text.hpp"
#include "release/release_identity.hpp"
#include "testing/hang_bound.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scripted_notification_listener.hpp"

namespace j4::capture {
namespace {

using j4::testing::listed;
using j4::testing::ScriptedNotificationListener;

// Runs the loop over `passes` (the run ends when the script does) and returns
// the records in the order they were sent, stamped 1000, 2000, ... by pass.
std::vector<CapturedNotification> capture_all(std::vector<std::vector<ListedNotification>> passes) {
  auto listener = std::make_unique<ScriptedNotificationListener>();
  for (auto& pass : passes) listener->add_listing(std::move(pass));
  core::ManualClock clock(1000);
  CapturePacing pacing{&clock, [&] { clock.advance_ms(1000); }, nullptr};
  auto [tx, rx] = core::make_channel<CapturedNotification>();
  auto ran = run_notification_capture(*listener, std::move(tx), pacing);
  EXPECT_FALSE(ran);  // the script ran out
  std::vector<CapturedNotification> out;
  while (auto n = rx.try_recv()) out.push_back(std::move(*n));
  return out;
}

std::vector<std::string> titles(const std::vector<CapturedNotification>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.title);
  return out;
}

TEST(CapturePassTest, EachIdIsSentOnceWhileListedAndAgainAfterItDropsOutAndComesBack) {
  const auto records = capture_all({
      {listed(1, "app", "App", {"um"}), listed(2, "app", "App", {"dois"})},
      {listed(1, "app", "App", {"um"}), listed(2, "app", "App", {"dois"})},
      {listed(2, "app", "App", {"dois"})},
      {listed(1, "app", "App", {"um de novo"}), listed(2, "app", "App", {"dois"})},
  });
  EXPECT_EQ(titles(records), (std::vector<std::string>{"um", "dois", "um de novo"}));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].posted_at_ms, 1000);
  EXPECT_EQ(records[2].posted_at_ms, 4000);
}

TEST(CapturePassTest, TheFirstTextIsTheTitleAndTheRestAreJoinedByLineFeeds) {
  const struct {
    std::vector<std::string> texts;
    const char* title;
    const char* text;
  } cases[] = {
      {{}, "", ""},
      {{"só título"}, "só título", ""},
      {{"t", "a", "b"}, "t", "a\nb"},
      {{"t", "", "b"}, "t", "\nb"},
  };
  for (const auto& c : cases) {
    auto record = captured_notification_from({"app", "App", c.texts}, 5);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, c.title);
    EXPECT_EQ(record->text, c.text);
    EXPECT_EQ(record->posted_at_ms, 5);
  }
}

TEST(CapturePassTest, EachTextOfARecordIsCutAtTheBoundWithoutSplittingACharacter) {
  // "é" is two bytes: the bound falls inside one of them.
  const std::string long_text = "x" + [] {
    std::string s;
    while (s.size() < 2 * kMaxCapturedTextBytes) s += "é";
    return s;
  }();
  auto record = captured_notification_from(
      {long_text, long_text, {long_text, "corpo", std::string(4 << 20, 'b')}}, 0);
  ASSERT_TRUE(record);
  for (const std::string* text :
       {&record->source_app, &record->app_label, &record->title, &record->text}) {
    EXPECT_LE(text->size(), kMaxCapturedTextBytes);
    EXPECT_GE(text->size(), kMaxCapturedTextBytes - 1);
    EXPECT_TRUE(core::is_valid_utf8(*text));
  }
  EXPECT_TRUE(record->text.starts_with("corpo\nbbb"));
  EXPECT_EQ(record->title.substr(0, 3), "xé");

  // Texts within the bound are kept whole.
  record =
      captured_notification_from({"app", "App", {"t", std::string(kMaxCapturedTextBytes, 'b')}}, 0);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text.size(), kMaxCapturedTextBytes);
}

TEST(CapturePassTest, AMissingDisplayNameFallsBackToTheSourceApp) {
  auto record = captured_notification_from({"org.example.App", std::nullopt, {"t"}}, 0);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->app_label, "org.example.App");
  EXPECT_EQ(record->source_app, "org.example.App");
}

TEST(CapturePassTest, TheProgramsOwnNotificationsAreDroppedByLabelOrBySource) {
  const std::string product(release::release_identity().desktop.product_name);
  EXPECT_FALSE(captured_notification_from({"some.app", product, {"t"}}, 0));
  EXPECT_FALSE(captured_notification_from({product, "Outro nome", {"t"}}, 0));
  EXPECT_FALSE(captured_notification_from({product, std::nullopt, {"t"}}, 0));
  EXPECT_TRUE(captured_notification_from({"some.app", "Some App", {"t"}}, 0));
}

TEST(CapturePassTest, AnUnreadableNotificationIsSkippedWithAWarningAndCaptureGoesOn) {
  j4::testing::RecordingLogger logger;
  const auto records = capture_all({
      {ListedNotification{7, core::fail("the notification vanished")},
       listed(8, "app", "App", {"legível"})},
      {ListedNotification{7, core::fail("the notification vanished")},
       listed(9, "app", "App", {"depois"})},
  });
  EXPECT_EQ(titles(records), (std::vector<std::string>{"legível", "depois"}));
  EXPECT_EQ(logger.messages(log::Level::Warn, "j4_workspace_suite::app"),
            std::vector<std::string>{
                "skipped a notification that could not be read: the notification vanished"});
}

TEST(CapturePassTest, ThePassStopsAtOnceWhenNobodyReceives) {
  CapturePass pass;
  int delivered = 0;
  const bool whole = pass.run({listed(1, "a", "A", {"x"}), listed(2, "a", "A", {"y"})}, 0,
                              [&](CapturedNotification) { return ++delivered < 1; });
  EXPECT_FALSE(whole);
  EXPECT_EQ(delivered, 1);
}

TEST(NotificationCaptureTest, AGoneReceiverEndsTheRunWithSuccessBeforeTheNextListing) {
  ScriptedNotificationListener listener;
  listener.add_listing(std::vector<ListedNotification>{});
  auto [tx, rx] = core::make_channel<CapturedNotification>();
  std::optional<core::Receiver<CapturedNotification>> receiver(std::move(rx));
  CapturePacing pacing{&core::SystemClock::instance(), [&] { receiver.reset(); }, nullptr};
  EXPECT_TRUE(run_notification_capture(listener, std::move(tx), pacing));
  EXPECT_EQ(listener.listings_taken(), 1);
}

TEST(NotificationCaptureTest, ARecordWaitsWhileTheBudgetIsSpentByThoseNotStoredYet) {
  ScriptedNotificationListener listener;
  // Each record holds 3 + 3 + 6 bytes, more than the whole budget: one at a time.
  listener.add_listing(std::vector<ListedNotification>{listed(1, "app", "App", {"first_"}),
                                                       listed(2, "app", "App", {"second"}),
                                                       listed(3, "app", "App", {"third_"})});
  auto budget = std::make_shared<core::ByteBudget>(10);
  auto [tx, rx] = core::make_channel<CapturedNotification>();
  std::jthread capture([&, tx = std::move(tx)]() mutable {
    run_notification_capture(listener, std::move(tx),
                             {&core::SystemClock::instance(), [] {}, budget});
  });
  auto first = rx.recv_for(j4::testing::kHangBound);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "first_");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(rx.try_recv()) << "sent before the first was given back";
  EXPECT_EQ(budget->held(), 12u);

  budget->give_back(captured_bytes(*first));
  auto second = rx.recv_for(j4::testing::kHangBound);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->title, "second");
  // Once closed (its consumer is gone), nothing waits.
  budget->close();
  auto third = rx.recv_for(j4::testing::kHangBound);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->title, "third_");
}

TEST(CaptureBackendTest, ARefusedAccessEndsTheThreadWithOneErrorLine) {
  j4::testing::RecordingLogger logger;
  auto listener = std::make_unique<ScriptedNotificationListener>(
      CaptureStatus::permission_needed(kMonitorAccessDenied),
      std::unexpected(core::Error::code(kMonitorAccessDenied)));
  auto* script = listener.get();
  auto backend = std::make_shared<ListenerCaptureBackend>(std::move(listener));
  EXPECT_EQ(backend->check_access(), CaptureStatus::permission_needed(kMonitorAccessDenied));

  auto receiver = start_capture_thread(backend);
  ASSERT_TRUE(receiver);
  // The thread drops its sender when it ends: the receiver then closes.
  EXPECT_FALSE(receiver->recv());
  EXPECT_EQ(logger.messages(log::Level::Error, "j4_workspace_suite::app"),
            std::vector<std::string>{"capture backend stopped: linux_monitor_access_denied"});
  EXPECT_EQ(script->listings_taken(), 0);
}

TEST(CaptureBackendTest, AFailedListingEndsTheRunWithItsError) {
  j4::testing::RecordingLogger logger;
  auto listener = std::make_unique<ScriptedNotificationListener>();
  listener->add_listing(std::vector<ListedNotification>{listed(1, "a", "A", {"x"})});
  listener->add_listing(core::fail("the session bus closed the connection"));
  ListenerCaptureBackend backend(std::move(listener),
                                 {&core::SystemClock::instance(), [] {}, nullptr});
  auto [tx, rx] = core::make_channel<CapturedNotification>();
  run_capture_backend(backend, std::move(tx));
  EXPECT_TRUE(rx.try_recv());
  EXPECT_EQ(
      logger.messages(log::Level::Error, "j4_workspace_suite::app"),
      std::vector<std::string>{"capture backend stopped: the session bus closed the connection"});
}

}  // namespace
}  // namespace j4::capture
