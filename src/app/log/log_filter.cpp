/*
 * Parses the console filter setting into directives plus an optional compiled message pattern, and
 * applies them to each record. parse_log_filter splits the text at its first slash and turns each
 * comma-separated item into a LogDirective, warning about items whose level it cannot read. It
 * then compiles the pattern with PCRE2, and if no directive survives it falls back to a single
 * errors-only directive. LogFilter::passes picks the directive with the longest matching target
 * prefix, then checks the pattern. Copies of a MessagePattern share the compiled code through a
 * shared_ptr, which frees it when the last copy goes.
 */
#include "app/log/log_filter.hpp"

// This must be defined before pcre2.h so that the unsuffixed pcre2_* names refer to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include "core/util/text.hpp"

namespace j4::app {

struct MessagePattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

std::expected<MessagePattern, std::string> MessagePattern::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // MATCH_INVALID_UTF: log messages are not guaranteed to be valid UTF-8.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error_code,
                                   &error_offset, nullptr);
  // The error code is turned into text, and the offset is the position in the pattern where
  // compilation stopped.
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return std::unexpected(
        fmt::format("{} at offset {}", reinterpret_cast<const char*>(buffer), error_offset));
  }
  auto owned = std::make_shared<Code>();
  owned->code = code;
  return MessagePattern(std::move(owned));
}

bool MessagePattern::matches(std::string_view message) const {
  // Match data is created on every call rather than stored, so concurrent matches on a shared
  // pattern hold no common state.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  // If the match data cannot be allocated, the message counts as not matching.
  if (data == nullptr) return false;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(message.data()), message.size(), 0,
                       0, data, nullptr);
  pcre2_match_data_free(data);
  // A negative code means no match or a matching error, and both reject the message.
  return rc >= 0;
}

LogFilter::LogFilter(std::vector<LogDirective> directives, std::optional<MessagePattern> pattern)
    : directives_(std::move(directives)), pattern_(std::move(pattern)) {}

bool LogFilter::passes(log::Level level, std::string_view target, std::string_view message) const {
  const LogDirective* best = nullptr;
  std::size_t best_length = 0;
  for (const auto& directive : directives_) {
    std::string_view prefix;
    if (directive.target_prefix) prefix = *directive.target_prefix;
    if (!target.starts_with(prefix)) continue;
    // Using >= rather than > lets a later directive with an equal prefix replace an earlier one.
    // For "j4=info,j4=error", the "error" directive decides, so Info is refused. A missing prefix
    // is the empty string and matches every target.
    if (best == nullptr || prefix.size() >= best_length) {
      best = &directive;
      best_length = prefix.size();
    }
  }
  // A record is refused when no directive matches or the deciding directive is "off". Otherwise
  // its level must not exceed the directive's, so Debug under "warn" is refused.
  if (best == nullptr || !best->max_level || level > *best->max_level) return false;
  return !pattern_ || pattern_->matches(message);
}

namespace {

// Level names as a developer types them, in any case; "off" turns a target off.
std::optional<std::optional<log::Level>> parse_level(std::string_view text) {
  using log::Level;
  struct Name {
    std::string_view name;
    std::optional<Level> level;
  };
  static constexpr Name kNames[] = {{"off", std::nullopt},   {"error", Level::Error},
                                    {"warn", Level::Warn},   {"info", Level::Info},
                                    {"debug", Level::Debug}, {"trace", Level::Trace}};
  for (const auto& entry : kNames) {
    if (core::equals_ignore_ascii_case(text, entry.name)) {
      // The outer optional marks a known name, and the inner one is empty for "off". This keeps
      // "off" apart from an unknown word, which returns nothing at all.
      return std::optional<std::optional<Level>>(std::in_place, entry.level);
    }
  }
  return std::nullopt;
}

std::optional<std::string> prefix_of(std::string_view name) {
  // An empty name, as in "=debug", yields no prefix, meaning every target.
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

ParsedLogFilter parse_log_filter(std::optional<std::string_view> setting) {
  std::vector<LogDirective> directives;
  std::optional<MessagePattern> pattern;
  std::vector<std::string> warnings;

  std::string_view text = setting.value_or("");
  std::string_view list = text;
  std::optional<std::string_view> pattern_source;
  // Only the first "/" separates: the pattern itself may hold further slashes.
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    list = text.substr(0, slash);
    pattern_source = text.substr(slash + 1);
  }

  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view item = core::trim(list.substr(0, comma));
    // After the last item, list becomes empty and the loop ends. Empty items from ",," or a
    // trailing comma are skipped below.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;

    auto equals = item.find('=');
    if (equals == std::string_view::npos) {
      // A word without "=" is a level if it names one. Otherwise it is a target prefix allowed at
      // every level, so "j4_workspace_suite" becomes that prefix with Trace.
      if (auto level = parse_level(item)) {
        directives.push_back({std::nullopt, *level});
      } else {
        directives.push_back({std::string(item), log::Level::Trace});
      }
      continue;
    }
    std::string_view name = core::trim(item.substr(0, equals));
    // Everything after the first "=" is the level text, so "j4=info=debug" reads "info=debug" and
    // is reported as invalid.
    std::string_view level_text = core::trim(item.substr(equals + 1));
    auto level = parse_level(level_text);
    if (!level) {
      warnings.push_back(fmt::format("invalid log directive ignored: '{}'", item));
      continue;
    }
    directives.push_back({prefix_of(name), *level});
  }

  if (pattern_source) {
    auto compiled = MessagePattern::compile(*pattern_source);
    if (compiled) {
      pattern = std::move(*compiled);
    } else {
      warnings.push_back(fmt::format("invalid log message pattern ignored: {}", compiled.error()));
    }
  }

  // This is also reached when only a pattern was given, so "/boom" still passes errors only.
  if (directives.empty()) directives.push_back({std::nullopt, log::Level::Error});
  return {LogFilter(std::move(directives), std::move(pattern)), std::move(warnings)};
}

}  // namespace j4::app
