#pragma once
// The browser sign-in: an OpenID Connect authorization-code flow with PKCE
// whose redirect target is a listener of this program on 127.0.0.1.
//
//   auto [tx, rx] = core::make_channel<SignInOutcome>();
//   auto cancel = make_cancel_flag();
//   auto thread = start_browser_login(settings, tx, cancel);  // never joined
//   ... each frame: rx.try_recv() gives SignedIn or Failed, exactly once ...
//
// Steps: listen, draw state, verifier and nonce, open the browser at the
// authorize address, wait up to the sign-in window for the callback, exchange
// the code, verify the ID token against the key set, check the identity and
// read the Spaces. Nothing here touches the database or the credential store.

#include "account/link_settings.hpp"
#include "account/login_failure.hpp"
#include "account/sign_in_outcome.hpp"
#include "core/util/channel.hpp"
#include "core/util/stop_signal.hpp"
#include "core/util/thread.hpp"

namespace j4::account {

inline constexpr std::size_t kMaxTokenReplyBytes = 65'536;
inline constexpr std::size_t kMaxKeySetBytes = 65'536;

// One sign-in attempt on the calling thread. Fails with the socket error of
// the listener, "random_unavailable", the URL error of the authorize address,
// "external_open_failed", "login_cancelled", "login_expired", a transport or
// JSON error of a request (with the status of a reply outside 2xx),
// "missing_access_token", "missing_id_token", a failure of verify_id_token or
// of fetch_identity_and_spaces. Once the callback was accepted, the cancel
// flag also ends a request under way.
LoginResult<sign_in_outcome::SignedIn> run_oidc_browser_login(const AccountLinkSettings& settings,
                                                              const core::StopSignal& cancel);

// The thread body: runs the attempt, logs a failure (log_login_failure) and
// sends exactly one SignedIn or Failed; a receiver already gone is ignored.
void run_browser_login(const AccountLinkSettings& settings, core::Sender<SignInOutcome> outcome,
                       const CancelFlag& cancel);

// Starts run_browser_login on an unnamed thread that owns copies of what it
// is given; "thread_spawn_failed" when the system refuses a thread.
core::Result<core::Thread> start_browser_login(AccountLinkSettings settings,
                                               core::Sender<SignInOutcome> outcome,
                                               CancelFlag cancel);

}  // namespace j4::account
