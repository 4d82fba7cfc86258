#pragma once
// The console filter of the desktop logger: comma-separated directives read from
// the environment, each "target=level", a bare level or a bare target prefix,
// optionally followed by "/" and a regular expression that a message must match.
//
// Examples: "debug", "j4_workspace_suite=trace,curl=warn", "info/peer [0-9]+".

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.hpp"

namespace j4::app {

// A compiled message pattern (PCRE2, UTF + UCP). Copies share the compiled code.
class MessagePattern {
 public:
  // The compiled pattern, or the compiler's error text.
  static std::expected<MessagePattern, std::string> compile(std::string_view pattern);
  // True when the pattern matches anywhere in the message. Invalid UTF-8 in the
  // message is tolerated (it simply cannot be part of a match).
  bool matches(std::string_view message) const;

 private:
  struct Code;
  explicit MessagePattern(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

struct LogDirective {
  // Nothing: the directive applies to every target.
  std::optional<std::string> target_prefix;
  // The most verbose level passed; nothing turns the matching targets off.
  std::optional<log::Level> max_level;
};

class LogFilter {
 public:
  LogFilter(std::vector<LogDirective> directives, std::optional<MessagePattern> pattern);

  // The directive with the longest target prefix that `target` begins with decides
  // (a later directive wins over an earlier one with the same prefix); a record no
  // directive covers is refused. The pattern, if any, must also match the message.
  bool passes(log::Level level, std::string_view target, std::string_view message) const;

  const std::vector<LogDirective>& directives() const { return directives_; }
  bool has_pattern() const { return pattern_.has_value(); }

 private:
  std::vector<LogDirective> directives_;
  std::optional<MessagePattern> pattern_;
};

struct ParsedLogFilter {
  LogFilter filter;
  // One text per part of the setting that was ignored, for the developer's console.
  std::vector<std::string> warnings;
};

// Parses the filter setting. A setting that is absent or holds no valid directive
// passes errors only. Invalid directives and an invalid pattern are left out and
// reported in `warnings`; parsing itself never fails.
ParsedLogFilter parse_log_filter(std::optional<std::string_view> setting);

}  // namespace j4::app
