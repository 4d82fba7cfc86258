/*
 * Decides which records the desktop logger keeps and what each one writes to the log file. It does
 * this by comparing targets with the "j4_" prefix, the credential store's target and the two HTTP
 * client targets.
 */
#include "app/log/log_routing.hpp"

#include "core/secret/secret_slot.hpp"

namespace j4::app {
namespace {

// A module boundary is required after root, so "curl" and "curl::conn" qualify, while "curly" and
// "curl:" do not.
bool is_or_under(std::string_view target, std::string_view root) {
  if (!target.starts_with(root)) return false;
  std::string_view rest = target.substr(root.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

bool is_own_module_log_target(std::string_view target) {
  return target.starts_with("j4_") || is_or_under(target, core::secret::kSecretLogTarget);
}

bool is_http_client_log_target(std::string_view target) {
  return is_or_under(target, kHttpClientLogTarget) || is_or_under(target, kHttpProtocolLogTarget);
}

bool desktop_log_enabled(log::Level level, std::string_view target) {
  if (level <= log::Level::Info) return true;
  return !is_http_client_log_target(target);
}

std::optional<std::string> file_payload(log::Level level, std::string_view target,
                                        std::string_view message) {
  if (target == kDiagnosticsTarget) return std::string(message);
  // Only the target name is written, never the message. The diagnostics target has already been
  // handled above, at any level.
  if (level <= log::Level::Warn && is_own_module_log_target(target)) {
    return std::string(target) + " runtime_event";
  }
  return std::nullopt;
}

}  // namespace j4::app
