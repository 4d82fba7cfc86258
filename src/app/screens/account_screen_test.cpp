// The Account screen drawn headless through DesktopApp: the sign-in against
// the identity provider and account fakes in a fake browser, the activation
// against the mesh fake with a mesh worker the test plays.

#include <gtest/gtest.h>

#include "app/account_test_support.hpp"
#include "app/mesh_screen_test_support.hpp"
#include "app/status_line_view.hpp"
#include "app/ui_text.hpp"
#include "peer/mesh_pairing_form.hpp"
#include "release/release_identity.hpp"
#include "testing/account_api_fake.hpp"
#include "testing/fake_browser.hpp"
#include "testing/identity_provider_fake.hpp"
#include "testing/mesh_service_fake.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scoped_env.hpp"
#include "ui/frames.hpp"
#include "ui/palette.hpp"
#include "ui/theme_mode.hpp"

namespace j4::app {
namespace {

namespace mw = core::mesh_worker;
using j4::testing::AuthorizeCall;
using j4::testing::IdentityProviderFake;
using j4::testing::Reply;
using ui::ItemKind;
using Key = UiTextKey;

class AccountScreenTest : public testing::MeshScreenFixture {
 protected:
  AccountScreenTest() {
    testing::point_account_link_at(services_.account_link, idp_, account_, mesh_);
    services_.account_link.open_browser = browser_.opener();
  }
  ~AccountScreenTest() override {
    ui_.reset();
    app_.reset();
  }

  // The window, with the panels settled (the top panel takes its height in
  // the first frame).
  void open_window() {
    open();
    ui_->frames(2);
  }

  bool shows(Key key) const { return ui_->shows_text(ui_text(key)); }
  bool click(Key key) { return ui_->click(ui_text(key)); }
  const j4::testing::UiItem* button(Key key) const {
    return ui_->find(ui_text(key), ItemKind::Button);
  }

  // The browser gets no callback: the attempt waits.
  void hold_the_callback() {
    idp_.set_callback_script([](const AuthorizeCall&) { return std::vector<std::string>{}; });
  }
  void release_the_callback() {
    idp_.set_callback_script([](const AuthorizeCall& call) {
      return std::vector<std::string>{IdentityProviderFake::good_callback(call)};
    });
  }

  // Signs in from the sign-in button up to the Space choice.
  void sign_in() {
    ASSERT_TRUE(click(Key::SignInButton));
    ASSERT_TRUE(frames_until([&] { return shows(Key::ChooseSpaceHeading); }));
  }

  bool logged(std::string_view event) const {
    const auto events = logger_.messages("j4_diagnostics");
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  // The next Enroll the app's activation hands the worker.
  std::optional<mw::mesh_command::Enroll> next_enroll() {
    const auto deadline = core::steady_deadline_after(kWait);
    while (auto command = mesh_worker_->commands.recv_until(deadline)) {
      if (auto* enroll = std::get_if<mw::mesh_command::Enroll>(&*command)) {
        return std::move(*enroll);
      }
    }
    return std::nullopt;
  }
  // Whether the worker was sent Unpair (other commands passed over).
  bool unpair_sent() {
    while (auto command = mesh_worker_->commands.try_recv()) {
      if (std::holds_alternative<mw::mesh_command::Unpair>(*command)) return true;
    }
    return false;
  }
  void publish(bool paired, bool has_credential) {
    auto status = std::make_unique<mw::MeshStatus>();
    status->peer.paired = paired;
    status->peer.label = "Desk of Ana";
    status->peer.space_label = "Casa";
    status->has_credential = has_credential;
    mesh_worker_->events.send(mw::mesh_event::Status{std::move(status)});
  }

  j4::testing::ScopedEnv env_ = j4::testing::ScopedEnv::without_proxies();
  j4::testing::RecordingLogger logger_;  // outlives the attempts' threads
  j4::testing::IdentityProviderFake idp_;
  j4::testing::AccountApiFake account_{idp_.settings().access_token, idp_.settings().subject};
  j4::testing::MeshServiceFake mesh_;
  j4::testing::FakeBrowser browser_;  // last: its fetches end before the services go
};

TEST_F(AccountScreenTest, TheStartShowsTheSignInThenTheStatusCardThenTheInstallation) {
  open_window();
  EXPECT_TRUE(shows(Key::WelcomeTitle));
  EXPECT_TRUE(shows(Key::SignInIntro));
  EXPECT_FALSE(shows(Key::SignInFailed));
  const auto* sign_in = button(Key::SignInButton);
  ASSERT_NE(sign_in, nullptr);
  EXPECT_TRUE(shows(Key::DiagnosticsHeading));
  EXPECT_TRUE(shows(Key::AboutHeading));
  const auto& identity = release::release_identity();
  EXPECT_TRUE(ui_->shows_text(std::string(ui_text(Key::InstalledVersionLabel)) + " " +
                              std::string(identity.build_version) + " (" +
                              std::string(identity.channel) + ")"));
  EXPECT_TRUE(shows(Key::PublishedUnknown));
  EXPECT_TRUE(shows(Key::NeverUpdatesNotice));

  // The status line: a card below the account block, no dismiss button.
  set_status(app_->status(), ui::Tone::Warning, "Algo a dizer.");
  ui_->frame();
  const auto* card = ui_->find("Algo a dizer.", ItemKind::Card);
  ASSERT_NE(card, nullptr);
  sign_in = button(Key::SignInButton);
  ASSERT_NE(sign_in, nullptr);
  EXPECT_GT(card->min.y, sign_in->max.y);
  EXPECT_LT(card->max.y, ui_->find(ui_text(Key::DiagnosticsHeading))->min.y);
  EXPECT_EQ(ui_->find(kDismissLabel), nullptr);
}

TEST_F(AccountScreenTest, ANewerPublishedVersionIsNamedAndAnnounced) {
  auto channel = core::make_channel<std::string>();
  core::Sender<std::string> published = std::move(channel.first);
  services_.update_check = [&channel] { return std::move(channel.second); };
  open_window();
  ASSERT_TRUE(published.send("999.0.0"));
  ui_->frames(2);
  EXPECT_TRUE(ui_->shows_text(std::string(ui_text(Key::PublishedNewerLabel)) + " 999.0.0"));
  EXPECT_NE(ui_->find(std::string(ui_text(Key::UpdateNotice)) + " (999.0.0)", ItemKind::Card),
            nullptr);
}

TEST_F(AccountScreenTest, CancelDuringTheSignInReturnsToTheStartWithoutAFailure) {
  hold_the_callback();
  open_window();
  ASSERT_TRUE(click(Key::SignInButton));
  EXPECT_EQ(app_->account_link().computer_name, account::kDefaultComputerName);
  EXPECT_TRUE(shows(Key::SignInPending));
  EXPECT_NE(ui_->find("", ItemKind::Spinner), nullptr);
  ASSERT_TRUE(idp_.wait_for_authorize(1, kWait));
  ASSERT_TRUE(click(Key::Cancel));
  EXPECT_NE(button(Key::SignInButton), nullptr);
  ASSERT_TRUE(frames_until([&] { return logged("login_cancelled"); }));
  EXPECT_FALSE(shows(Key::SignInFailed));
  EXPECT_NE(button(Key::SignInButton), nullptr);

  // The next attempt goes through; a name typed then stays for the one after.
  release_the_callback();
  sign_in();
  replace_field(ui_text(Key::ComputerNameLabel), "Desk");
  ASSERT_TRUE(click(Key::SignInOtherAccount));
  sign_in();
  EXPECT_EQ(app_->account_link().computer_name, "Desk");
}

TEST_F(AccountScreenTest, AFailedSignInShowsTheFailureTextInTheDangerColourUntilTheNextClick) {
  idp_.push_token_reply(Reply::json(R"({"error":"invalid_grant"})", 400));
  open_window();
  ASSERT_TRUE(click(Key::SignInButton));
  ASSERT_TRUE(frames_until([&] { return shows(Key::SignInFailed); }));
  EXPECT_NE(button(Key::SignInButton), nullptr);
  const auto* failure = ui_->find(ui_text(Key::SignInFailed), ItemKind::Label);
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(ui_->draws_color(*failure, ui::current_palette()[ui::Role::Danger]));
  EXPECT_TRUE(logged("login_or_enrollment_failed status=400"));

  hold_the_callback();
  ASSERT_TRUE(click(Key::SignInButton));
  EXPECT_FALSE(shows(Key::SignInFailed));
  ASSERT_TRUE(click(Key::Cancel));
  ASSERT_TRUE(frames_until([&] { return logged("login_cancelled"); }));
}

TEST_F(AccountScreenTest, TheLinkButtonWaitsForASpaceAndAValidName) {
  with_mesh_worker();
  account_.set_spaces("[]");
  open_window();
  sign_in();
  EXPECT_TRUE(shows(Key::NoEligibleSpace));
  EXPECT_NE(ui_->find("", ItemKind::DropDown), nullptr);
  EXPECT_FALSE(button(Key::LinkComputerButton)->enabled);

  ASSERT_TRUE(click(Key::SignInOtherAccount));
  EXPECT_NE(button(Key::SignInButton), nullptr);
  account_.set_spaces(R"([{"spaceId":"s-1","name":"Casa","role":"owner"}])");
  sign_in();
  EXPECT_FALSE(shows(Key::NoEligibleSpace));
  std::string letters;
  for (int i = 0; i < 80; ++i) letters += "é";
  const struct {
    std::string name;
    bool enabled;
  } cases[] = {{std::string(81, 'a'), false}, {"   ", false}, {letters, true}, {"Desk", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replace_field(ui_text(Key::ComputerNameLabel), c.name);
    ui_->frame();
    EXPECT_EQ(button(Key::LinkComputerButton)->enabled, c.enabled);
  }
}

TEST_F(AccountScreenTest, WithoutAMeshWorkerTheLinkFailsAtOnceAndTheSignInButtonReturns) {
  open_window();
  sign_in();
  ASSERT_TRUE(click(Key::LinkComputerButton));
  EXPECT_TRUE(shows(Key::SignInFailed));
  EXPECT_NE(button(Key::SignInButton), nullptr);
  EXPECT_TRUE(account_.requests(j4::testing::AccountEndpoint::Activate).empty());
}

TEST_F(AccountScreenTest, TheActivationWaitsForTheWorkerAndThenForItsStatus) {
  with_mesh_worker();
  open_window();
  sign_in();
  replace_field(ui_text(Key::ComputerNameLabel), " Desk of Ana ");
  ASSERT_TRUE(click(Key::LinkComputerButton));
  auto enroll = next_enroll();
  ASSERT_TRUE(enroll);
  EXPECT_EQ(enroll->enrollment.label, "Desk of Ana");
  EXPECT_EQ(enroll->enrollment.space_label, "Casa");
  ui_->frame();
  EXPECT_TRUE(shows(Key::SavingCredentials));
  EXPECT_NE(ui_->find("", ItemKind::Spinner), nullptr);
  EXPECT_EQ(button(Key::Cancel), nullptr);
  EXPECT_EQ(button(Key::TryAgain), nullptr);

  ASSERT_TRUE(enroll->settlement->begin_commit());
  ASSERT_TRUE(enroll->reply.send(true));
  ASSERT_TRUE(frames_until([&] { return button(Key::TryAgain) != nullptr; }));
  EXPECT_TRUE(shows(Key::SavingCredentials));
  EXPECT_TRUE(mesh_.deletion_requests().empty());

  // "Try again" goes back to the start; the worker's status then shows the link.
  ASSERT_TRUE(click(Key::TryAgain));
  EXPECT_NE(button(Key::SignInButton), nullptr);
  publish(true, false);
  ui_->frames(2);
  EXPECT_NE(button(Key::SignInButton), nullptr);  // no credential stored: not linked
  publish(true, true);
  ui_->frames(2);
  EXPECT_TRUE(shows(Key::LinkedNotice));
  EXPECT_TRUE(ui_->shows_text("Desk of Ana"));
  EXPECT_TRUE(ui_->shows_text("Casa"));
  EXPECT_EQ(button(Key::SignInButton), nullptr);

  // Unlink: the worker is told to unpair; the screen waits for its status.
  app_->account_link().computer_name = "left over";
  ASSERT_TRUE(click(Key::UnlinkButton));
  EXPECT_TRUE(unpair_sent());
  EXPECT_NE(ui_->find(peer::kPairRemovedText, ItemKind::Card), nullptr);
  EXPECT_TRUE(app_->account_link().computer_name.empty());
  EXPECT_TRUE(shows(Key::LinkedNotice));
  publish(false, false);
  ui_->frames(2);
  EXPECT_NE(button(Key::SignInButton), nullptr);
}

TEST_F(AccountScreenTest, UnlinkingWithTheWorkerGoneShowsTheFailureInTheDangerTone) {
  with_mesh_worker();
  open_window();
  publish(true, true);
  ASSERT_TRUE(frames_until([&] { return shows(Key::LinkedNotice); }));
  { auto ended = std::move(mesh_worker_->commands); }  // the worker's end of the commands goes

  ASSERT_TRUE(click(Key::UnlinkButton));
  ui_->frame();
  EXPECT_EQ(app_->status().tone, ui::Tone::Danger);
  EXPECT_EQ(app_->status().text, ui_text(Key::SignInFailed));
  EXPECT_EQ(ui_->find(peer::kPairRemovedText), nullptr);
  const auto* card = ui_->find(ui_text(Key::SignInFailed), ItemKind::Card);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(
      ui_->draws_color(*card, ui::card_frame_style(ui::kLightPalette, ui::Tone::Danger).fill));
  EXPECT_TRUE(shows(Key::LinkedNotice));  // nothing was removed
}

// A sign-in left running would hold the callback port for its three minutes,
// and the next one would fail at its bind.
TEST_F(AccountScreenTest, UnlinkingCancelsASignInUnderWaySoThatTheNextOneCanListen) {
  with_mesh_worker();
  hold_the_callback();
  open_window();
  ASSERT_TRUE(click(Key::SignInButton));
  ASSERT_TRUE(idp_.wait_for_authorize(1, kWait));
  const account::CancelFlag cancel = app_->account_link().cancel_flag;
  // Meanwhile the computer shows as linked (paired on the Mesh screen, say).
  publish(true, true);
  ASSERT_TRUE(frames_until([&] { return shows(Key::LinkedNotice); }));

  ASSERT_TRUE(click(Key::UnlinkButton));
  EXPECT_TRUE(cancel->is_set());
  EXPECT_TRUE(unpair_sent());
  ASSERT_TRUE(frames_until([&] { return logged("login_cancelled"); }));

  publish(false, false);
  ASSERT_TRUE(frames_until([&] { return button(Key::SignInButton) != nullptr; }));
  release_the_callback();
  sign_in();
  EXPECT_FALSE(shows(Key::SignInFailed));
}

TEST_F(AccountScreenTest, DroppingTheAppCancelsASignInUnderWay) {
  hold_the_callback();
  open_window();
  ASSERT_TRUE(click(Key::SignInButton));
  ASSERT_TRUE(idp_.wait_for_authorize(1, kWait));
  const account::CancelFlag cancel = app_->account_link().cancel_flag;
  EXPECT_FALSE(cancel->is_set());
  ui_.reset();
  app_.reset();
  EXPECT_TRUE(cancel->is_set());
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!logged("login_cancelled") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged("login_cancelled"));
}

}  // namespace
}  // namespace j4::app
