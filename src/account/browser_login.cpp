/*
 * Runs one browser sign-in end to end. wait_for_browser binds the loopback listener, draws the
 * secrets, opens the authorize address and waits for the callback code. run_oidc_browser_login
 * then exchanges the code, fetches the key set, verifies the ID token and reads the Spaces,
 * returning early on any failure. run_browser_login reduces the result to one outcome message.
 */
#include "account/browser_login.hpp"

#include <optional>

#include "account/authorize_request.hpp"
#include "account/id_token.hpp"
#include "account/identity.hpp"
#include "account/login_http.hpp"
#include "account/login_log.hpp"
#include "account/login_secrets.hpp"
#include "account/loopback_listener.hpp"

namespace j4::account {
namespace {

namespace http = core::http;

// Carries what later steps must reuse: the token request repeats the same redirect address and
// verifier, and the ID token check needs the nonce.
struct Callback {
  std::string code;
  std::string redirect_uri;
  LoginSecrets secrets;
};

// Steps up to the accepted callback; the listener is closed on return.
LoginResult<Callback> wait_for_browser(const AccountLinkSettings& settings,
                                       const core::StopSignal& cancel) {
  auto listener = LoopbackListener::bind(settings.port);
  if (!listener) return login_failed(listener);
  auto secrets = draw_login_secrets();
  if (!secrets) return login_failed(secrets);
  // Uses the listener's actual port, which matters when settings.port is 0 and the system picks
  // the port.
  std::string redirect_uri = loopback_redirect_uri(listener->port());
  auto address = authorize_url(settings.issuer, settings.client_id, redirect_uri, *secrets);
  if (!address) return login_failed(address);

  // A missing opener and an opener that reports failure both end the attempt before
  // browser_login_started is logged.
  if (!settings.open_browser || !settings.open_browser(*address)) {
    return login_failed_code("external_open_failed");
  }
  log_login_event("browser_login_started");

  CallbackWait wait{
      .state = secrets->state,
      .pages = settings.pages,
      .clock = *settings.clock,
      .deadline_ms = settings.clock->monotonic_ms() + settings.sign_in_window.count(),
      .cancel = cancel,
      .owner = settings.socket_owner,
  };
  auto code = listener->wait_for_callback(wait);
  if (!code) return login_failed(code);
  return Callback{std::move(*code), std::move(redirect_uri), std::move(*secrets)};
}

http::Request token_request(const AccountLinkSettings& settings, const Callback& callback) {
  http::Request request;
  request.method = "POST";
  request.url = settings.issuer + "/token";
  request.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  request.body = token_request_body(settings.client_id, callback.redirect_uri, callback.code,
                                    callback.secrets.verifier);
  return request;
}

http::Request key_set_request(const AccountLinkSettings& settings) {
  http::Request request;
  request.url = settings.issuer + "/.well-known/jwks.json";
  return request;
}

// Rounds toward negative infinity: 1500 ms gives 1, while -1500 ms gives (1500+999)/1000 = 2,
// negated to -2 where plain division would give -1.
std::int64_t wall_seconds(const core::Clock& clock) {
  const std::int64_t ms = clock.wall_ms();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

LoginResult<sign_in_outcome::SignedIn> run_oidc_browser_login(const AccountLinkSettings& settings,
                                                              const core::StopSignal& cancel) {
  auto callback = wait_for_browser(settings, cancel);
  if (!callback) return std::unexpected(std::move(callback.error()));

  const http::Client client = make_login_client(settings.ca_file);
  log_login_event("oidc_code_exchange_started");
  auto tokens = request_json(client, token_request(settings, *callback), kMaxTokenReplyBytes,
                             &cancel, "exchanging the sign-in code");
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  // The access token is checked before the key set is fetched, so a reply without one costs no key
  // set request.
  auto access_token = core::json::get_string(*tokens, "access_token");
  if (!access_token) return login_failed_code("missing_access_token");

  log_login_event("oidc_signature_validation_started");
  auto key_set = request_json(client, key_set_request(settings), kMaxKeySetBytes, &cancel,
                              "reading the identity provider's keys");
  if (!key_set) return std::unexpected(std::move(key_set.error()));
  const auto id_token = core::json::get_string(*tokens, "id_token");
  if (!id_token) return login_failed_code("missing_id_token");

  const IdTokenExpectations expected{
      .issuer = settings.issuer,
      .audience = settings.client_id,
      .nonce = callback->secrets.nonce,
      .now_seconds = wall_seconds(*settings.clock),
  };
  auto subject = verify_id_token(*id_token, *key_set, expected);
  if (!subject) return login_failed(subject);

  auto spaces =
      fetch_identity_and_spaces(client, settings.account_api, *access_token, *subject, &cancel);
  if (!spaces) return std::unexpected(std::move(spaces.error()));
  log_login_event("browser_login_completed");
  return sign_in_outcome::SignedIn{std::move(*access_token), std::move(*spaces)};
}

void run_browser_login(const AccountLinkSettings& settings, core::Sender<SignInOutcome> outcome,
                       const CancelFlag& cancel) {
  auto signed_in = run_oidc_browser_login(settings, *cancel);
  if (signed_in) {
    outcome.send(std::move(*signed_in));
    return;
  }
  // Every failure collapses into the one Failed message, so the error details and the cancel state
  // reach only the log.
  log_login_failure(signed_in.error(), cancel->is_set());
  outcome.send(sign_in_outcome::Failed{});
}

core::Result<core::Thread> start_browser_login(AccountLinkSettings settings,
                                               core::Sender<SignInOutcome> outcome,
                                               CancelFlag cancel) {
  // The lambda moves the settings, the sender and the cancel flag in, so the thread keeps them
  // alive apart from the caller.
  return core::start_thread("", [settings = std::move(settings), outcome = std::move(outcome),
                                 cancel = std::move(cancel)]() mutable {
    run_browser_login(settings, std::move(outcome), cancel);
  });
}

}  // namespace j4::account
