#pragma once
// The texts and tones in which the UI shows the relay worker's notices and the
// bridge's failure codes (Brazilian Portuguese only).

#include <string>
#include <string_view>

#include "core/util/tone.hpp"
#include "relay/relay_error_code.hpp"
#include "relay/relay_messages.hpp"

namespace j4::relay {

// The text of a failure code, as the status line and the AI Relay screen show it.
std::string_view relay_error_text(RelayErrorCode code);

struct NoticeLine {
  core::Tone tone = core::Tone::Neutral;
  std::string text;
  friend bool operator==(const NoticeLine&, const NoticeLine&) = default;
};

// The status line of a notice: failures and problems in the danger tone, a
// pairing whose Ollama did not answer in the warning tone, the rest success.
// A failure with an HTTP status ends in " (HTTP <status>)".
NoticeLine relay_notice_line(const RelayNotice& notice);

}  // namespace j4::relay
