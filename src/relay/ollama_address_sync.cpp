/*
 * Decides how the Ollama address recorded in the relay status follows an address proposed by a
 * heartbeat reply. A pinned source is left alone. No proposal returns to the default; an equal
 * proposal only corrects the source; a followable one is adopted. Otherwise the address falls back
 * to the default, marked RejectedSynced, and the refused text is kept cut. The result says whether
 * the address changed and lists events for the caller to emit later.
 */
#include "relay/ollama_address_sync.hpp"

#include "core/util/text.hpp"

namespace j4::relay {
namespace {

bool is_default(const std::string& url) { return url == kDefaultOllamaUrl; }

void use_default(RelayStatus& status, OllamaSource source) {
  status.ollama_url = std::string(kDefaultOllamaUrl);
  status.ollama_source = source;
}

}  // namespace

OllamaSyncResult sync_ollama_address(RelayStatus& status,
                                     const std::optional<std::string>& proposal,
                                     std::int64_t wall_ms) {
  OllamaSyncResult result;
  // A pinned source ignores every proposal and yields no events.
  if (status.ollama_source == OllamaSource::Pinned) return result;

  if (!proposal) {
    result.changed = !is_default(status.ollama_url);
    // Already the default with the Default source: nothing to do. The default under another
    // source, such as RejectedSynced, is relabelled and emits an event even though `changed` stays
    // false.
    if (!result.changed && status.ollama_source == OllamaSource::Default) return result;
    use_default(status, OllamaSource::Default);
    status.rejected_synced_url.reset();
    result.events.push_back(daemon_event::OllamaSynced{});
    return result;
  }

  if (*proposal == status.ollama_url) {
    // Already in use: only a source other than synced is corrected.
    if (status.ollama_source == OllamaSource::Synced) return result;
    status.ollama_source = OllamaSource::Synced;
    status.rejected_synced_url.reset();
    result.events.push_back(daemon_event::OllamaSynced{*proposal});
    return result;
  }

  if (may_follow_synced_url(*proposal)) {
    status.ollama_url = *proposal;
    status.ollama_source = OllamaSource::Synced;
    status.rejected_synced_url.reset();
    result.events.push_back(daemon_event::OllamaSynced{*proposal});
    result.changed = true;
    return result;
  }

  // Kept as the reply reader keeps it: an over-long proposal only cut.
  std::string refused = core::shortened_text(*proposal, kMaxProposedOllamaUrlBytes);
  // Repeating the same refused proposal on each heartbeat is not new: it emits no warning and
  // leaves last_error alone.
  const bool is_new = status.rejected_synced_url != refused;
  const bool was_synced = status.ollama_source == OllamaSource::Synced;
  result.changed = !is_default(status.ollama_url);
  use_default(status, OllamaSource::RejectedSynced);
  status.rejected_synced_url = refused;
  if (is_new) {
    result.events.push_back(daemon_event::OllamaUrlNotLoopback{std::move(refused)});
    status.last_error = RelayErrorCode::OllamaUrlNotLoopback;
    status.last_failure_ms = wall_ms;
  }
  // Reports the switch to the default only when the address or the synced source actually changed.
  if (was_synced || result.changed) result.events.push_back(daemon_event::OllamaSynced{});
  return result;
}

}  // namespace j4::relay
