/*
 * Decides the message card's new text from the state names before and after a turn, plus the ended
 * link's status when a session stops.
 */
#include "console/turn_message.hpp"

#include "portable/portable_text.hpp"

namespace j4::console {
namespace {

using portable::PortableText;

std::string owned_text(PortableText id) { return std::string(portable::portable_text(id)); }

// The link's own texts while it connects or runs tell no failure.
std::string end_reason(const std::optional<std::string>& ended_link) {
  // A missing or empty status, or the link's own connecting and connected texts, tell of no
  // failure, so "Audio off" is shown in their place.
  if (!ended_link || ended_link->empty() ||
      *ended_link == owned_text(PortableText::ConnectingAudio) ||
      *ended_link == owned_text(PortableText::AudioConnected)) {
    return owned_text(PortableText::AudioOff);
  }
  return *ended_link;
}

bool requesting(const std::string& name) { return name == "pending" || name == "approved"; }

}  // namespace

std::optional<std::string> message_after_turn(const TurnChange& change) {
  const bool was_active = change.before == "active";
  const bool is_active = change.after == "active";
  // The checks run in this order; for example "pending" to "approved" keeps the request going and
  // gives nothing, while "pending" to "idle" gives the empty text.
  if (is_active && !was_active) return std::string();
  if (was_active && !is_active) return end_reason(change.ended_link);
  if (requesting(change.before) && !requesting(change.after) && !is_active) return std::string();
  return std::nullopt;
}

}  // namespace j4::console
