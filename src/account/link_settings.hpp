#pragma once
// Everything the link of this computer to the account depends on besides the
// user: the service addresses, the client id, the loopback port, the time
// limits, the clock and the way the browser is opened. The program takes the
// release identity's values; tests point them at loopback fakes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "account/callback_request.hpp"
#include "account/socket_owner.hpp"
#include "core/util/clock.hpp"
#include "core/util/open_external.hpp"

namespace j4::account {

// The one port the sign-in listens on; no other is tried.
inline constexpr std::uint16_t kLoopbackPort = 47682;
// How long the browser has for the callback, from the moment it was opened.
inline constexpr std::chrono::seconds kSignInWindow{180};
// How long the activation waits for the mesh worker to confirm a new peer.
inline constexpr std::chrono::seconds kEnrollmentSaveWait{30};

struct AccountLinkSettings {
  std::string issuer;       // the identity provider, "https://id." + service domain
  std::string account_api;  // "https://account-api." + service domain
  std::string mesh_api;     // the mesh service's base address
  std::string client_id;    // "j4-desktop-" + channel; also the ID token's audience
  // 0 binds a free port; the redirect URI and the Host check name the port bound.
  std::uint16_t port = kLoopbackPort;
  std::optional<std::string> ca_file{};  // trusted besides the system's CAs
  std::chrono::milliseconds sign_in_window = kSignInWindow;
  std::chrono::milliseconds enrollment_save_wait = kEnrollmentSaveWait;
  // Monotonic time for the window and the wait, wall time for the ID token.
  std::shared_ptr<const core::Clock> clock = system_clock();
  core::ExternalOpener open_browser = [](std::string_view url) { return core::open_external(url); };
  CallbackPages pages{};  // the callback pages' texts, in the process language
  SocketOwnerLookup socket_owner = tcp_socket_owner;

  // The process-wide system clock, shared without ownership.
  static std::shared_ptr<const core::Clock> system_clock();
};

// The release identity's addresses and client id, the real port, limits,
// clock and browser, with the given page texts.
AccountLinkSettings release_link_settings(CallbackPages pages);

}  // namespace j4::account
