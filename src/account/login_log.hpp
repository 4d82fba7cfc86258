#pragma once
// The milestone events of the sign-in and the Space activation.

#include <string_view>

#include "core/log/log.hpp"

namespace j4::account {

// Every event goes to this target, its name as the whole message.
inline constexpr std::string_view kLoginLogTarget = "j4_diagnostics";

// The sign-in's own warnings, which are not milestones.
inline constexpr std::string_view kLoginModuleLogTarget = "j4_workspace_suite::login";

inline void log_login_event(std::string_view event) { log::info(kLoginLogTarget, "{}", event); }

}  // namespace j4::account
