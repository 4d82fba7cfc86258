// The console's window drawn headless: each form and state, the code field,
// the clicks and the commands they send, and the events the frame loop takes.

#include "console/console_screen.hpp"

#include <gtest/gtest.h>

#include "console/console_app.hpp"
#include "portable/portable_text.hpp"
#include "testing/fake_frame.hpp"
#include "testing/headless_ui.hpp"
#include "testing/portable_texts.hpp"
#include "ui/theme_mode.hpp"

namespace j4::console {
namespace {

using core::json::Json;
using portable::PortableText;
using ui::ItemKind;
namespace command = portable::command;
namespace event = portable::event;

using j4::testing::text;

// Builds an active state with request id "r-1" and the given mode and allow flags. Both the screen
// tests and the direct reverse_target table use it.
Json active(const char* mode, bool allow_receive, bool allow_transmit) {
  return {{"state", "active"},
          {"requestId", "r-1"},
          {"mode", mode},
          {"allowReceive", allow_receive},
          {"allowTransmit", allow_transmit}};
}

class ConsoleScreenTest : public ::testing::Test {
 protected:
  // Fixes the texts to US English, so that text(id) lookups and the literal version line match
  // what the screen draws.
  void SetUp() override { portable::settle_process_language(portable::PortableLanguage::EnUs); }

  // The running form over channels the test holds the worker's ends of.
  void run(ImVec2 size = {640, 900}) {
    // The test keeps the worker's ends, so it can push events into the app and read back the
    // commands the screen sends.
    auto [handle, ends] = portable::make_worker_channels();
    worker.emplace(std::move(ends));
    // This name is the heading's subtitle that EachStateShowsItsPart checks in every state.
    app = ConsoleApp::running(std::move(handle), "Travel console");
    open(size);
  }
  void fail_start(std::string message) {
    app = ConsoleApp::start_error(std::move(message));
    open({640, 500});
  }
  void open(ImVec2 size) {
    j4::testing::HeadlessUiOptions options;
    options.display_size = size;
    options.host_window = false;  // the console draws its own panel
    options.apply_theme = false;  // and applies the theme itself
    // The draw callback runs app->draw each frame. One frame is drawn at once so that finders and
    // clicks see items before any event arrives.
    ui.emplace([this] { app->draw(frame); }, options);
    ui->frame();
  }
  // The worker says `e`; the next frame's logic step takes it.
  void worker_says(portable::WorkerEvent e) {
    // The event is only queued here. It takes effect when logic drains it, and the following frame
    // redraws so that finders see the result; swapping the two calls would leave the drawn items
    // one state behind.
    worker->events.try_send(std::move(e));
    app->logic(frame);
    ui->frame();
  }
  void show(Json state) { worker_says(event::State{std::move(state)}); }

  std::vector<portable::WorkerCommand> commands() {
    std::vector<portable::WorkerCommand> taken;
    while (auto c = worker->commands.try_recv()) taken.push_back(std::move(*c));
    return taken;
  }
  const j4::testing::UiItem* button(PortableText id) {
    // Null when the button was not drawn, for example scrolled below the window. Callers that
    // dereference the result assume it is on screen.
    return ui->find(text(id), ItemKind::Button);
  }
  const j4::testing::UiItem* choice(PortableText id) {
    return ui->find(text(id), ItemKind::Selectable);
  }

  j4::testing::FakeFrame frame;
  std::optional<portable::WorkerEnds> worker;
  std::unique_ptr<ConsoleApp> app;
  std::optional<j4::testing::HeadlessUi> ui;
};

TEST_F(ConsoleScreenTest, TheStartErrorShowsOnlyTheDangerCardAndTheFooter) {
  // A start-error app has no channels, so the test has only the drawn items to inspect.
  fail_start(text(PortableText::UsbRequired));
  EXPECT_TRUE(ui->shows_text(text(PortableText::UsbRequired)));
  const auto* card = ui->find(text(PortableText::UsbRequired), ItemKind::Card);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(ui->draws_color(*card, ui::current_palette()[ui::Role::Danger]));
  EXPECT_TRUE(ui->shows_text("This console's version: 0.1.0+preview182 (preview)"));
  EXPECT_TRUE(ui->shows_text(text(PortableText::NeverUpdatesNotice)));
  EXPECT_FALSE(ui->shows_text(text(PortableText::ConsoleTitle)));
  // Both forms draw the footer, but the start-error form must draw no button and no header at all.
  for (const auto& item : ui->items()) {
    EXPECT_NE(item.kind, ItemKind::Button) << item.text;
    EXPECT_NE(item.kind, ItemKind::Header) << item.text;
  }
}

TEST_F(ConsoleScreenTest, EachStateShowsItsPart) {
  struct Case {
    std::string what;
    Json state;
    std::vector<PortableText> shown;
    std::vector<PortableText> hidden;
  };
  // The cases run in order on one app, each state replacing the last. The hidden lists catch parts
  // of an earlier state that remain drawn.
  const std::vector<Case> cases = {
      {"idle",
       {{"state", "idle"}},
       {PortableText::RequestAccess},
       {PortableText::LockAndDisconnect, PortableText::CodeFieldLabel}},
      {"no state at all",
       Json::object(),
       {PortableText::RequestAccess},
       {PortableText::LockAndDisconnect}},
      {"closed",
       {{"state", "closed"}},
       {PortableText::RequestAccess},
       {PortableText::LockAndDisconnect}},
      {"pending",
       {{"state", "pending"}, {"requestId", "r-1"}},
       {PortableText::GenerateCodeHint, PortableText::CodeFieldLabel,
        PortableText::ValidateAndConnect, PortableText::LockAndDisconnect},
       {PortableText::RequestAccess, PortableText::AccessAuthorized}},
      {"approved",
       {{"state", "approved"}, {"requestId", "r-1"}},
       {PortableText::CodeFieldLabel, PortableText::LockAndDisconnect},
       {PortableText::RequestAccess}},
      {"active",
       active("off", true, false),
       {PortableText::AccessAuthorized, PortableText::ModeOff, PortableText::ModeReceive,
        PortableText::ModeTransmit, PortableText::ReverseDirection, PortableText::StreamingNotice,
        PortableText::LockAndDisconnect},
       {PortableText::RequestAccess, PortableText::CodeFieldLabel}},
      {"a state the screen does not know",
       {{"state", "expired"}},
       {PortableText::ConsoleTitle, PortableText::ConsoleIntro, PortableText::LockAndDisconnect},
       {PortableText::RequestAccess, PortableText::CodeFieldLabel, PortableText::AccessAuthorized}},
  };
  // One running form is used for all cases, so a transition between any two consecutive states is
  // also exercised.
  run();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.state);
    EXPECT_TRUE(ui->shows_text("Travel console"));  // the heading's subtitle
    for (PortableText id : c.shown) EXPECT_TRUE(ui->shows_text(text(id))) << text(id);
    for (PortableText id : c.hidden) EXPECT_FALSE(ui->shows_text(text(id))) << text(id);
  }
}

TEST_F(ConsoleScreenTest, TheRequestButtonSendsTheRequestAndSaysSo) {
  run();
  ASSERT_TRUE(ui->click(text(PortableText::RequestAccess)));
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::RequestAccess>(sent[0]));
  EXPECT_TRUE(ui->shows_text(text(PortableText::RequestingAccess)));
}

TEST_F(ConsoleScreenTest, OnlyEightAsciiDigitsEnableTheRedeemButton) {
  struct Case {
    std::string code;
    bool ready;
  };
  // Covers the lengths 7 and 9 around the boundary, a leading and a trailing space, a letter, and
  // a non-ASCII digit whose two bytes make the length 9.
  const std::vector<Case> cases = {
      {"1234567", false},   {"12345678", true},         {"00000000", true},
      {" 12345678", false}, {"12345678 ", false},       {"123456789", false},
      {"1234567a", false},  {"1234567\xD9\xA3", false},  // an Arabic-Indic three
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(code_ready(c.code), c.ready);
    // A new app per case, so each case starts with an empty field and fresh channels.
    run();
    show({{"state", "approved"}, {"requestId", "r-1"}});
    ASSERT_TRUE(ui->type_into(text(PortableText::CodeFieldLabel), c.code));
    ui->frame();
    // The field keeps whatever was typed, even when the code is not ready; only the button's
    // enabled flag reacts.
    EXPECT_EQ(app->view().code, c.code);
    EXPECT_EQ(button(PortableText::ValidateAndConnect)->enabled, c.ready);
  }
  // The field is masked.
  EXPECT_TRUE(ui->find(text(PortableText::CodeFieldLabel), ItemKind::TextField)->masked);
}

TEST_F(ConsoleScreenTest, RedeemingEmptiesTheFieldAtOnceAndSendsTheCode) {
  run();
  show({{"state", "pending"}, {"requestId", "r-7"}});
  ASSERT_TRUE(ui->type_into(text(PortableText::CodeFieldLabel), "01234567"));
  ui->frame();
  ASSERT_TRUE(ui->click(text(PortableText::ValidateAndConnect)));
  // The field is already empty on the click frame, before any reply from the worker.
  EXPECT_EQ(app->view().code, "");
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* redeem = std::get_if<command::Redeem>(&sent[0]);
  ASSERT_NE(redeem, nullptr);
  EXPECT_EQ(redeem->request_id, "r-7");
  EXPECT_EQ(redeem->code, "01234567");
}

TEST_F(ConsoleScreenTest, TheDirectionsFollowWhatTheApprovalAllows) {
  run();
  // Receive is refused and transmit allowed. From "off", reverse_target therefore picks "transmit"
  // and the reverse button is enabled.
  show(active("off", false, true));
  EXPECT_TRUE(choice(PortableText::ModeOff)->enabled);
  EXPECT_TRUE(choice(PortableText::ModeOff)->selected);
  EXPECT_FALSE(choice(PortableText::ModeReceive)->enabled);
  EXPECT_TRUE(choice(PortableText::ModeTransmit)->enabled);
  // From "off" the reverse button goes to the allowed direction.
  EXPECT_TRUE(button(PortableText::ReverseDirection)->enabled);
  ASSERT_TRUE(ui->click(text(PortableText::ReverseDirection)));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<command::SetMode>(sent[0]).mode, "transmit");
  EXPECT_EQ(std::get<command::SetMode>(sent[0]).request_id, "r-1");

  // Clicking the direction already chosen sends it again.
  show(active("transmit", false, true));
  EXPECT_TRUE(choice(PortableText::ModeTransmit)->selected);
  ASSERT_TRUE(ui->click(text(PortableText::ModeTransmit)));
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<command::SetMode>(sent[0]).mode, "transmit");
  // From "transmit" the reverse goes to "receive", which is not allowed.
  EXPECT_FALSE(button(PortableText::ReverseDirection)->enabled);
  // The disabled reverse button still keeps its 30-unit minimum height.
  EXPECT_GE(
      button(PortableText::ReverseDirection)->max.y - button(PortableText::ReverseDirection)->min.y,
      30.0F);
}

TEST_F(ConsoleScreenTest, TheReverseTargetTable) {
  struct Case {
    Json state;
    std::string target;
  };
  const std::vector<Case> cases = {
      {active("transmit", true, true), "receive"},
      {active("receive", true, true), "transmit"},
      {active("off", true, false), "receive"},
      {active("off", false, true), "transmit"},
      {active("off", false, false), "transmit"},
      {{{"state", "active"}}, "transmit"},  // no mode: off; nothing allowed
  };
  for (const auto& c : cases) EXPECT_EQ(reverse_target(c.state), c.target) << c.state.dump();
}

TEST_F(ConsoleScreenTest, StopSendsStopAndEmptiesTheCode) {
  run();
  show({{"state", "approved"}, {"requestId", "r-1"}});
  // The code is set on the view directly, and the next frame draws it into the field before the
  // stop click clears it.
  app->view().code = "0123";
  ui->frame();
  ASSERT_TRUE(ui->click(text(PortableText::LockAndDisconnect)));
  EXPECT_EQ(app->view().code, "");
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Stop>(sent[0]));
}

TEST_F(ConsoleScreenTest, AfterALockOutTheRequestButtonStaysOffUnderTheLockMessage) {
  run();
  show(active("receive", true, false));
  worker_says(event::LinkStatus{text(PortableText::AudioConnected)});
  EXPECT_TRUE(ui->shows_text(text(PortableText::AudioConnected)));
  // These three events are queued before a single logic step, so one frame takes the idle state,
  // the lock message and the end together.
  worker->events.try_send(event::State{{{"state", "idle"}}});
  worker->events.try_send(event::Message{text(PortableText::ConsoleLocked)});
  worker->events.try_send(event::Ended{});
  app->logic(frame);
  ui->frame();
  EXPECT_TRUE(app->view().ended);
  EXPECT_TRUE(ui->shows_text(text(PortableText::ConsoleLocked)));
  ASSERT_NE(button(PortableText::RequestAccess), nullptr);
  EXPECT_FALSE(button(PortableText::RequestAccess)->enabled);
  // The check passes whether the disabled button refuses the click or the click sends nothing.
  EXPECT_FALSE(ui->click(text(PortableText::RequestAccess)) && !commands().empty());
}

TEST_F(ConsoleScreenTest, NoLinkLineOutlivesItsSessionAndAnEmptyMessageClearsTheCard) {
  run();
  show(active("receive", true, false));
  worker_says(event::LinkStatus{text(PortableText::AudioConnected)});
  // The session ends; the next one is active before its first LinkStatus.
  show({{"state", "closed"}});
  // A new active session that has not yet had a LinkStatus. The earlier session's link line must
  // be gone, and the off text is expected in its place.
  show(active("off", true, false));
  EXPECT_FALSE(ui->shows_text(text(PortableText::AudioConnected)));
  EXPECT_TRUE(ui->shows_text(text(PortableText::AudioOff)));

  worker_says(event::Message{text(PortableText::CodeInvalid)});
  EXPECT_NE(ui->find(text(PortableText::CodeInvalid), ItemKind::Card), nullptr);
  // An empty message clears view.message, and the screen's emptiness check then hides the card.
  worker_says(event::Message{""});
  EXPECT_EQ(app->view().message, "");
  EXPECT_FALSE(ui->shows_text(text(PortableText::CodeInvalid)));
}

TEST_F(ConsoleScreenTest, CodeEventsChangeNothingAndEveryFrameAsksForTheNextIn200Ms) {
  run();
  show({{"state", "pending"}, {"requestId", "r-1"}});
  const std::string before = ui->visible_text();
  // A Code event from the worker must neither fill the field nor change any visible text.
  worker_says(event::Code{"12345678"});
  EXPECT_EQ(ui->visible_text(), before);
  EXPECT_EQ(app->view().code, "");
  ASSERT_FALSE(frame.repaint_requests.empty());
  // Each frame so far asked for its repaint after kConsoleRepaintDelay.
  for (auto delay : frame.repaint_requests) EXPECT_EQ(delay, kConsoleRepaintDelay);

  // The start-error form also asks for a repaint after 200 ms, even though it has no worker.
  ConsoleApp::start_error("x")->logic(frame);
  EXPECT_EQ(frame.repaint_requests.back(), std::chrono::milliseconds(200));
}

TEST_F(ConsoleScreenTest, TheSmallestWindowScrollsToTheStopButton) {
  // A 480 x 400 window, where the active state's content is expected to be taller than the panel.
  run({480, 400});
  show(active("receive", true, true));
  // Below the window's edge the button is not drawn at all.
  const auto* hidden = button(PortableText::LockAndDisconnect);
  // The stop button is either not drawn or drawn below the window's bottom edge; otherwise the
  // content fits and the scroll would prove nothing.
  ASSERT_TRUE(hidden == nullptr || hidden->min.y > 400.0F) << "the content fits; nothing to scroll";
  // The wheel turns over the middle of the panel, which brings the stop button into view so the
  // click can reach it.
  ui->scroll_at({240, 200}, 20);
  ASSERT_TRUE(ui->click(text(PortableText::LockAndDisconnect)));
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Stop>(sent[0]));
}

TEST_F(ConsoleScreenTest, DroppingTheAppShutsTheWorkerDown) {
  run();
  const auto generation = worker->generation->load();
  // Destroying the app must set the stop flag, bump the generation by exactly one, and queue
  // Shutdown as the only command.
  app.reset();
  EXPECT_TRUE(worker->stop->is_set());
  EXPECT_EQ(worker->generation->load(), generation + 1);
  auto last = worker->commands.try_recv();
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(std::holds_alternative<command::Shutdown>(*last));
}

}  // namespace
}  // namespace j4::console
