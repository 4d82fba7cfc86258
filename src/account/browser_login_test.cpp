/*
 * Drives run_oidc_browser_login and the thread entry point against local fakes of the identity
 * provider, the account API and a browser. It checks the requests sent, the callback pages served,
 * the logged diagnostic events and the failure codes. Services bundles one set of fakes and builds
 * matching AccountLinkSettings. BrowserLoginTest holds the recording logger, a stop signal for
 * direct calls and a cancel flag for threaded calls.
 */
#include "account/browser_login.hpp"

#include <gtest/gtest.h>

#include "account/form_encoding.hpp"
#include "account/login_secrets.hpp"
#include "account/login_thread_test_support.hpp"
#include "testing/account_api_fake.hpp"
#include "testing/fake_browser.hpp"
#include "testing/fake_programs.hpp"
#include "testing/hang_bound.hpp"
#include "testing/identity_provider_fake.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/loopback_socket.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scoped_env.hpp"

namespace j4::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountApiFake;
using testing::AuthorizeCall;
using testing::FakeBrowser;
using testing::IdentityProviderFake;
using testing::IdentityProviderSettings;
using testing::Reply;

using j4::testing::kHangBound;
// The accepted and rejected page texts, which the callback tests compare against the bodies
// served.
const CallbackPages kPages{"Sign-in received.", "Invalid sign-in callback."};
// The info-level diagnostic events of one successful attempt, in the order they are expected to be
// logged.
const std::vector<std::string> kCompletedEvents{
    "browser_login_started",
    "oidc_code_exchange_started",
    "oidc_signature_validation_started",
    "identity_profile_fetch_started",
    "browser_login_completed",
};

// The identity provider, the account API and a browser for one sign-in.
struct Services {
  // The account API fake is built from the provider's access token and subject, and the browser
  // trusts the test CA only when TLS certificates are given.
  explicit Services(IdentityProviderSettings idp_settings = {},
                    std::shared_ptr<const testing::TestCertificates> tls = nullptr)
      : idp(std::move(idp_settings), tls),
        account(idp.settings().access_token, idp.settings().subject, tls),
        browser(tls ? std::optional<std::string>(tls->ca_file().string()) : std::nullopt) {}

  AccountLinkSettings settings() {
    AccountLinkSettings settings;
    settings.issuer = idp.issuer();
    settings.account_api = account.base_url();
    settings.client_id = idp.settings().client_id;
    // Port 0 lets the listener take any free port, so tests that run side by side do not collide.
    settings.port = 0;
    settings.open_browser = browser.opener();
    settings.pages = kPages;
    return settings;
  }

  IdentityProviderFake idp;
  AccountApiFake account;
  FakeBrowser browser;  // last: its fetches end before the services go
};

class BrowserLoginTest : public ::testing::Test {
 protected:
  LoginResult<sign_in_outcome::SignedIn> sign_in(const AccountLinkSettings& settings) {
    return run_oidc_browser_login(settings, cancel_);
  }
  LoginResult<sign_in_outcome::SignedIn> sign_in() { return sign_in(services_.settings()); }

  std::vector<std::string> events(log::Level level) const {
    return logger_.messages(level, "j4_diagnostics");
  }

  // Runs the thread body to its one outcome.
  SignInOutcome outcome_of(const AccountLinkSettings& settings,
                           const std::function<void()>& meanwhile = {}) {
    auto [tx, rx] = core::make_channel<SignInOutcome>();
    auto thread = start_browser_login(settings, std::move(tx), cancel_flag_);
    if (meanwhile) meanwhile();
    // Waits at most kHangBound for the single outcome, so a stuck thread fails the test instead of
    // hanging it.
    return await_one_outcome(thread, rx, kHangBound);
  }

  // Clearing proxy variables keeps the HTTP client from routing loopback requests through a proxy.
  testing::ScopedEnv env_ = testing::ScopedEnv::without_proxies();
  testing::RecordingLogger logger_;  // outlives the threads below
  core::StopSignal cancel_;
  CancelFlag cancel_flag_ = make_cancel_flag();
  Services services_;
};

TEST_F(BrowserLoginTest, SignsInWithPkceAndReadsTheSpaces) {
  services_.account.set_spaces(R"([{"spaceId":"s-1","name":"Casa","role":"owner"},
                                   {"spaceId":"s-2","name":"Visita","role":"guest"}])");
  auto signed_in = sign_in();
  ASSERT_TRUE(signed_in) << signed_in.error().error.display();
  EXPECT_EQ(signed_in->access_token, "user-access-token");
  // The second Space, whose role is guest, is expected to be absent from the result.
  EXPECT_EQ(signed_in->spaces, (SpaceList{{"s-1", "Casa"}}));

  // The token endpoint checked the verifier against the challenge, the
  // client id and the redirect URI.
  EXPECT_EQ(services_.idp.token_verdicts(), std::vector<std::string>{""});
  EXPECT_EQ(events(log::Level::Info), kCompletedEvents);
  EXPECT_TRUE(events(log::Level::Warn).empty());
}

TEST_F(BrowserLoginTest, TheAuthorizeAddressAndTheCallbackPageAreAsSent) {
  ASSERT_TRUE(sign_in());
  const auto calls = services_.idp.authorize_calls();
  ASSERT_EQ(calls.size(), 1u);
  const AuthorizeCall& call = calls[0];
  // The redirect address is read back from the recorded call because its port is chosen only at
  // bind time.
  const std::string redirect = *call.param("redirect_uri");
  ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
  const std::string target = call.request.target;
  EXPECT_EQ(target, "/authorize?response_type=code&client_id=j4-desktop-test&redirect_uri=" +
                        form_encode(redirect) + "&scope=openid&state=" + *call.param("state") +
                        "&nonce=" + *call.param("nonce") +
                        "&code_challenge=" + *call.param("code_challenge") +
                        "&code_challenge_method=S256&prompt=select_account");
  EXPECT_NE(target.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
  // 43 characters is the unpadded base64url length of a 32-byte digest.
  EXPECT_EQ(call.param("code_challenge")->size(), 43u);

  const auto replies = services_.idp.callback_replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].body, kPages.accepted);
  // The callback page is plain text that must not be cached, must not leak through a referrer and
  // may not load anything.
  EXPECT_EQ(replies[0].header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(replies[0].header("cache-control"), "no-store");
  EXPECT_EQ(replies[0].header("referrer-policy"), "no-referrer");
  EXPECT_EQ(replies[0].header("content-security-policy"), "default-src 'none'");

  const auto token = services_.idp.token_requests();
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].header("content-type"), "application/x-www-form-urlencoded");
  // Only the prefix is compared, since the verifier at the end is drawn fresh for each attempt.
  EXPECT_TRUE(
      token[0].body.starts_with("grant_type=authorization_code&client_id=j4-desktop-test"
                                "&redirect_uri=" +
                                form_encode(redirect) + "&code=" + call.code + "&code_verifier="))
      << token[0].body;
}

TEST_F(BrowserLoginTest, NothingSecretReachesTheLog) {
  ASSERT_TRUE(sign_in());
  const auto call = services_.idp.authorize_calls().at(0);
  const auto token = services_.idp.token_requests().at(0);
  // The verifier is the last pair of the token body, so everything after the final '=' is the
  // verifier.
  const std::string verifier = token.body.substr(token.body.rfind('=') + 1);
  for (const auto& record : logger_.records()) {
    // Every log record is searched for the access token, the authorization code, the verifier, the
    // state and the nonce.
    for (const std::string& secret : {std::string("user-access-token"), call.code, verifier,
                                      *call.param("state"), *call.param("nonce")}) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
  }
}

TEST_F(BrowserLoginTest, AKeySetWhoseModulusHasALeadingZeroByteVerifies) {
  IdentityProviderSettings with_zero;
  // The provider publishes a modulus whose encoding begins with a zero byte, and verification must
  // still succeed.
  with_zero.modulus_leading_zero = true;
  Services services(with_zero);
  auto signed_in = sign_in(services.settings());
  ASSERT_TRUE(signed_in) << signed_in.error().error.display();
}

TEST_F(BrowserLoginTest, RejectedCallbacksLeaveTheAttemptWaitingForAGoodOne) {
  services_.idp.set_callback_script([](const AuthorizeCall& call) {
    const std::string state = *call.param("state");
    // Three bad callbacks come before the good one: a wrong state, an error parameter and a
    // duplicated code. Each must get a 400 while the listener keeps waiting.
    return std::vector<std::string>{
        "code=" + call.code + "&state=wrong",
        "code=" + call.code + "&state=" + state + "&error=access_denied",
        "code=" + call.code + "&code=again&state=" + state,
        IdentityProviderFake::good_callback(call),
    };
  });
  auto signed_in = sign_in();
  ASSERT_TRUE(signed_in) << signed_in.error().error.display();
  std::vector<long> statuses;
  for (const auto& reply : services_.idp.callback_replies()) statuses.push_back(reply.status);
  EXPECT_EQ(statuses, (std::vector<long>{400, 400, 400, 200}));
  EXPECT_EQ(services_.idp.callback_replies()[0].body, kPages.rejected);
  const auto info = events(log::Level::Info);
  EXPECT_EQ(std::count(info.begin(), info.end(), "oidc_callback_rejected"), 3);
}

TEST_F(BrowserLoginTest, CancelEndsAWaitingAttemptWithoutAFailureWarning) {
  // An empty script means no callback is ever delivered, which leaves the attempt waiting.
  services_.idp.set_callback_script(
      [](const AuthorizeCall&) { return std::vector<std::string>{}; });
  const SignInOutcome outcome = outcome_of(services_.settings(), [&] {
    // Cancels only after the authorize call arrives, so the stop hits the callback wait rather
    // than an earlier step.
    ASSERT_TRUE(services_.idp.wait_for_authorize(1, kHangBound));
    cancel_flag_->request_stop();
  });
  EXPECT_TRUE(std::holds_alternative<sign_in_outcome::Failed>(outcome));
  const auto info = events(log::Level::Info);
  EXPECT_EQ(info.back(), "login_cancelled");
  EXPECT_TRUE(events(log::Level::Warn).empty());
}

TEST_F(BrowserLoginTest, WithoutACallbackTheWindowExpiresOnTheClock) {
  // The attempt reads its deadline from this clock, and the test ends the window by advancing the
  // clock.
  auto clock = std::make_shared<core::ManualClock>(core::now_unix_ms(), 0);
  AccountLinkSettings settings = services_.settings();
  settings.clock = clock;
  services_.idp.set_callback_script(
      [](const AuthorizeCall&) { return std::vector<std::string>{}; });
  const SignInOutcome outcome = outcome_of(settings, [&] {
    ASSERT_TRUE(services_.idp.wait_for_authorize(1, kHangBound));
    // Advancing 180 000 ms must reach the deadline set from the settings' sign-in window.
    clock->advance_ms(180'000);
  });
  EXPECT_TRUE(std::holds_alternative<sign_in_outcome::Failed>(outcome));
  // A timeout logs a warning, followed by the generic failure line with status 0, because no HTTP
  // reply carried a status.
  EXPECT_EQ(
      events(log::Level::Warn),
      (std::vector<std::string>{"browser_login_timed_out", "login_or_enrollment_failed status=0"}));
}

TEST_F(BrowserLoginTest, TheThreadSendsTheSignedInOutcome) {
  const SignInOutcome outcome = outcome_of(services_.settings());
  const auto* signed_in = std::get_if<sign_in_outcome::SignedIn>(&outcome);
  ASSERT_NE(signed_in, nullptr);
  // With no Spaces set, the account fake is expected to report a single entry, space-1.
  EXPECT_EQ(signed_in->spaces, (SpaceList{{"space-1", "Casa"}}));
}

TEST_F(BrowserLoginTest, TheLoggedStatusComesOnlyFromAReplyStatus) {
  // A redirect is not followed and logs status 0, as does a reply that is not JSON. Only the 400
  // reply's status reaches the log.
  const struct {
    const char* name;
    Reply reply;
    const char* warning;
  } cases[] = {
      {"token endpoint 400", Reply::json(R"({"error":"invalid_grant"})", 400),
       "login_or_enrollment_failed status=400"},
      {"token endpoint redirect", Reply::redirect("https://elsewhere.test/token", 302),
       "login_or_enrollment_failed status=0"},
      {"token reply not JSON", Reply::text("<html>"), "login_or_enrollment_failed status=0"},
  };
  // Each case gets fresh services and counts warnings relative to the earlier total, since the
  // logger is shared across cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Services services;
    services.idp.push_token_reply(c.reply);
    const std::size_t before = events(log::Level::Warn).size();
    const SignInOutcome outcome = outcome_of(services.settings());
    EXPECT_TRUE(std::holds_alternative<sign_in_outcome::Failed>(outcome));
    const auto warnings = events(log::Level::Warn);
    ASSERT_EQ(warnings.size(), before + 1);
    EXPECT_EQ(warnings.back(), c.warning);
  }
}

TEST_F(BrowserLoginTest, FailuresAfterTheCallbackCarryTheirCodes) {
  const struct {
    const char* name;
    std::function<void(Services&)> change;
    const char* code;
    // The key set requests each case expects: none when the access token is missing, because that
    // check comes before the key set fetch.
    std::size_t key_set_reads;
  } cases[] = {
      {"no access token",
       [](Services& s) { s.idp.push_token_reply(Reply::json(R"({"id_token":"a.b.c"})")); },
       "missing_access_token", 0},
      {"access token not a string",
       [](Services& s) { s.idp.push_token_reply(Reply::json(R"({"access_token":1})")); },
       "missing_access_token", 0},
      {"no ID token",
       [](Services& s) { s.idp.push_token_reply(Reply::json(R"({"access_token":"a"})")); },
       "missing_id_token", 1},
      {"an ID token for another nonce",
       [](Services& s) {
         s.idp.edit_id_token([](auto&, core::json::Json& claims) { claims["nonce"] = "other"; });
       },
       "id_token_claims", 1},
      {"an ID token for another audience",
       [](Services& s) {
         s.idp.edit_id_token([](auto&, core::json::Json& claims) { claims["aud"] = "someone"; });
       },
       "id_token_claims", 1},
      {"a key set without the key",
       [](Services& s) { s.idp.set_key_set_reply(Reply::json(R"({"keys":[]})")); },
       "id_token_unknown_key", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Services services;
    c.change(services);
    auto signed_in = sign_in(services.settings());
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error().error.code_text(), c.code);
    // None of these failures comes from a reply status, so http_status stays 0.
    EXPECT_EQ(signed_in.error().http_status, 0);
    EXPECT_EQ(services.idp.server().requests_to("/.well-known/jwks.json").size(), c.key_set_reads);
  }
}

TEST_F(BrowserLoginTest, AnotherAccountBehindTheAccessTokenFails) {
  IdentityProviderSettings settings;
  settings.subject = "user-1";
  Services services(settings);
  // The ID token's subject is changed while the access token still belongs to user-1, so the
  // identity check must notice the mismatch.
  services.idp.edit_id_token([](auto&, core::json::Json& claims) { claims["sub"] = "user-2"; });
  auto signed_in = sign_in(services.settings());
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().error.code_text(), "identity_subject_mismatch");
}

TEST_F(BrowserLoginTest, ATakenPortFailsAtOnceAndTheBrowserIsNeverOpened) {
  int port = 0;
  // Holding a socket on the port makes the bind fail before any secret is drawn or the browser
  // opened, and that socket error carries no code.
  testing::Fd taken = testing::bind_loopback(4, port);
  AccountLinkSettings settings = services_.settings();
  settings.port = static_cast<std::uint16_t>(port);
  auto signed_in = sign_in(settings);
  ASSERT_FALSE(signed_in);
  EXPECT_FALSE(signed_in.error().error.has_code()) << signed_in.error().error.display();
  EXPECT_TRUE(services_.browser.opened().empty());
}

TEST_F(BrowserLoginTest, ABrowserThatDoesNotOpenFailsTheAttempt) {
  services_.browser.refuse_to_open();
  auto signed_in = sign_in();
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().error.code_text(), "external_open_failed");
  // No info event is logged, because browser_login_started comes only after the browser opened.
  EXPECT_TRUE(events(log::Level::Info).empty());
}

TEST_F(BrowserLoginTest, ASecondAttemptOnTheSamePortBindsRightAfterTheFirst) {
  // Reusing one fixed port twice checks that the first attempt's listener is released by the time
  // the attempt returns.
  testing::ReservedPort reserved;
  AccountLinkSettings settings = services_.settings();
  settings.port = static_cast<std::uint16_t>(reserved.port());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto signed_in = sign_in(settings);
    ASSERT_TRUE(signed_in) << attempt << ": " << signed_in.error().error.display();
  }
  EXPECT_EQ(services_.idp.token_verdicts(), (std::vector<std::string>{"", ""}));
}

TEST_F(BrowserLoginTest, WorksOverHttpsWithTheGivenCaFile) {
  auto certificates = std::make_shared<testing::TestCertificates>();
  Services services({}, certificates);
  AccountLinkSettings settings = services.settings();
  settings.ca_file = certificates->ca_file().string();
  // The fakes serve HTTPS when given certificates, and the client trusts them only through
  // ca_file.
  ASSERT_TRUE(settings.issuer.starts_with("https://"));
  auto signed_in = sign_in(settings);
  ASSERT_TRUE(signed_in) << signed_in.error().error.display();

  // Without the CA the provider is not trusted.
  settings.ca_file.reset();
  auto untrusted = sign_in(settings);
  ASSERT_FALSE(untrusted);
  // A TLS trust failure is a transport error, so no HTTP status is recorded.
  EXPECT_EQ(untrusted.error().http_status, 0);
}

TEST_F(BrowserLoginTest, TheBrowserCanBeTheOneXdgOpenStarts) {
  testing::FakePrograms programs;
  // A script named xdg-open that fetches its argument with curl lets core::open_external drive the
  // provider the way a browser would.
  programs.add("xdg-open", "exec curl --silent --output /dev/null --noproxy '*' \"$1\"");
  AccountLinkSettings settings = services_.settings();
  settings.open_browser = [](std::string_view url) { return core::open_external(url); };
  auto signed_in = sign_in(settings);
  ASSERT_TRUE(signed_in) << signed_in.error().error.display();
  EXPECT_EQ(services_.idp.authorize_calls().size(), 1u);
}

}  // namespace
}  // namespace j4::account
