#pragma once
// The one message a sign-in thread, and after it the activation thread, sends
// the Account screen. Nothing of a failure travels: its details are in the log.

#include <memory>
#include <string>
#include <variant>

#include "account/space_entry.hpp"
#include "core/util/stop_signal.hpp"

namespace j4::account {

namespace sign_in_outcome {
// The sign-in finished: the user's access token (held only in memory) and the
// Spaces offered, in the account API's order.
struct SignedIn {
  std::string access_token{};
  SpaceList spaces{};
};
// The activation finished and the mesh worker saved the new peer.
struct Enrolled {};
// Either thread failed, cancellation included.
struct Failed {};
}  // namespace sign_in_outcome

using SignInOutcome =
    std::variant<sign_in_outcome::SignedIn, sign_in_outcome::Enrolled, sign_in_outcome::Failed>;

// The cancel flag of one attempt: the screen sets it, the thread reads it.
using CancelFlag = std::shared_ptr<core::StopSignal>;

inline CancelFlag make_cancel_flag() { return std::make_shared<core::StopSignal>(); }

}  // namespace j4::account
