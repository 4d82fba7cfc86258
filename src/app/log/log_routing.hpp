#pragma once
// Which records the desktop logger keeps, and what of them reaches the log file.
//
// The log file is safe to hand to support: it holds the milestone events (target
// "j4_diagnostics") verbatim and, for errors and warnings of the program's own
// modules (the credential store's among them), only which module reported
// them, never the message.

#include <optional>
#include <string>
#include <string_view>

#include "core/log/log.hpp"

namespace j4::app {

// The target of milestone events.
inline constexpr std::string_view kDiagnosticsTarget = "j4_diagnostics";

// True for the program's own modules: a target that begins with "j4_", and the
// credential store's (core::secret::kSecretLogTarget, which does not) or one
// below it.
bool is_own_module_log_target(std::string_view target);

// The log targets of the HTTP client library (libcurl's debug output) and of its
// HTTP/2 protocol layer; their DEBUG and TRACE records are never kept.
inline constexpr std::string_view kHttpClientLogTarget = "curl";
inline constexpr std::string_view kHttpProtocolLogTarget = "nghttp2";

// True when the target equals one of the two HTTP client targets or begins with
// one of them followed by "::" ("curly" is not one of them).
bool is_http_client_log_target(std::string_view target);

// True for ERROR, WARN and INFO; DEBUG and TRACE unless the target is one of the
// HTTP client's own.
bool desktop_log_enabled(log::Level level, std::string_view target);

// The text a record contributes to the log file, or nothing when it stays out:
// the message for target "j4_diagnostics" (any level); the target followed by
// " runtime_event" for ERROR and WARN of the program's own modules.
std::optional<std::string> file_payload(log::Level level, std::string_view target,
                                        std::string_view message);

}  // namespace j4::app
