#include "relay/relay_config.hpp"

#include <span>

#include "core/util/text.hpp"
#include "relay/address_text.hpp"
#include "relay/text_rules.hpp"

namespace j4::relay {
namespace {

std::optional<std::string> first_non_blank(std::span<const std::optional<std::string>> values) {
  for (const auto& value : values) {
    if (!value) continue;
    if (auto trimmed = trimmed_non_empty(*value)) return trimmed;
  }
  return std::nullopt;
}

}  // namespace

std::string_view ollama_source_name(OllamaSource source) {
  switch (source) {
    case OllamaSource::Pinned:
      return "pinned";
    case OllamaSource::Synced:
      return "synced";
    case OllamaSource::Default:
      return "default";
    case OllamaSource::RejectedSynced:
      return "rejected_synced";
  }
  return "default";
}

bool may_follow_synced_url(std::string_view url) {
  // A proposal cut where a 4-byte sequence began is no longer than the bound;
  // its mark tells it apart. No address the HTTP client takes ends in it, as
  // a loopback one has no path and the mark could only stand in its port.
  return url.size() <= kMaxProposedOllamaUrlBytes && !url.ends_with(core::kCutMark) &&
         is_loopback_url(url);
}

RelayConfig resolve_relay_config(const RelayConfigInput& input,
                                 std::string_view default_relay_url) {
  RelayConfig config;
  if (auto relay = first_non_blank(input.relay_candidates)) {
    config.relay_url = std::move(*relay);
  } else {
    config.relay_url = std::string(core::trim(default_relay_url));
  }

  const auto pinned = first_non_blank(input.pinned_candidates);
  const auto synced = input.synced ? trimmed_non_empty(*input.synced) : std::nullopt;
  if (pinned) {
    config.ollama_url = *pinned;
    config.ollama_source = OllamaSource::Pinned;
  } else if (!synced) {
    config.ollama_url = std::string(kDefaultOllamaUrl);
    config.ollama_source = OllamaSource::Default;
  } else if (may_follow_synced_url(*synced)) {
    config.ollama_url = *synced;
    config.ollama_source = OllamaSource::Synced;
  } else {
    config.ollama_url = std::string(kDefaultOllamaUrl);
    config.ollama_source = OllamaSource::RejectedSynced;
    config.rejected_synced_url = core::shortened_text(*synced, kMaxProposedOllamaUrlBytes);
  }
  return config;
}

}  // namespace j4::relay
