#pragma once
// The Account screen's state: the sign-in and the Space activation threads it
// drives, the Space choice and the computer name between them. Held by the
// application object and touched only on the UI thread; the threads share
// with it only their cancel flag and the sender of their outcome channel.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "account/sign_in_outcome.hpp"
#include "core/util/channel.hpp"

namespace j4::account {

// The name a sign-in puts in an empty name field.
inline constexpr std::string_view kDefaultComputerName = "V4 Idavada";
// The longest computer name, in Unicode scalar values, after trimming.
inline constexpr std::size_t kMaxComputerNameLength = 80;

struct AccountLinkState {
  // Present while a sign-in or activation thread may still answer; replaced
  // at every start, so a late answer of an abandoned attempt is never read.
  std::optional<core::Receiver<SignInOutcome>> outcome_rx{};
  std::string computer_name{};  // the name field
  // A finished sign-in waiting for the Space choice.
  std::optional<sign_in_outcome::SignedIn> signed_in{};
  CancelFlag cancel_flag = make_cancel_flag();  // the current attempt's
  std::size_t selected_space = 0;
  bool failed = false;      // show the failure text
  bool enrolled = false;    // the activation succeeded; waiting for the mesh status
  bool activating = false;  // the running thread is the activation, not the sign-in
};

}  // namespace j4::account
