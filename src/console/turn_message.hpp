#pragma once
// What the console's message card is to say after a turn whose call
// succeeded, from how the turn moved the session state. The card keeps a
// message until another replaces it (or the request button's "Requesting
// access..."), so the worker clears one that no longer holds, and puts the
// reason a session ended there, to stay until the next request.

#include <optional>
#include <string>

namespace j4::console {

struct TurnChange {
  std::string before;  // the state's name when the turn began
  std::string after;   // its name after the session rules
  // The link status of a session whose link (or watcher) had ended while the
  // service still reported the session active.
  std::optional<std::string> ended_link;
};

// The text of the Message to send; nothing when the card keeps what it says.
//   into "active": the empty text: what led there ("Requesting access...",
//     "Incorrect code...", a failure whose answer came too late) no longer
//     holds;
//   out of "active": why the session ended: the ended link's text when it
//     tells of a failure, else "Audio off" (the service ended it, or the
//     user did);
//   out of "pending" or "approved" into any other state but "active": the
//     empty text: the request is gone.
std::optional<std::string> message_after_turn(const TurnChange& change);

}  // namespace j4::console
