// What the relay daemon makes of outside texts. The Ollama address that the
// relay service proposes: a pinned address never moves, the address in use is
// only ever the default, the one in use before or a loopback proposal of
// bounded length, what is kept of a refused one is bounded too, a
// change is reported exactly when the address changed, and the same proposal
// twice changes nothing the second time. Every event line is one line of
// strict JSON naming its event and carrying its texts, whatever job ids, kinds,
// models and addresses it holds. The host name from the environment is
// trimmed, not blank, UTF-8, and taken from the first variable with a value.

#include <fuzzer/FuzzedDataProvider.h>

#include <variant>

#include "core/util/always_false.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "relay/address_text.hpp"
#include "relay/daemon_event.hpp"
#include "relay/host_probe.hpp"
#include "relay/ollama_address_sync.hpp"

namespace {

namespace json = j4::core::json;
namespace relay = j4::relay;
namespace event = relay::daemon_event;

constexpr std::size_t kMaxText = 96;

std::optional<std::uint16_t> maybe_status(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return std::nullopt;
  return input.ConsumeIntegral<std::uint16_t>();
}

relay::RelayErrorCode any_code(FuzzedDataProvider& input) {
  return static_cast<relay::RelayErrorCode>(input.ConsumeIntegralInRange<int>(0, 10));
}

relay::OllamaSource any_source(FuzzedDataProvider& input) {
  return static_cast<relay::OllamaSource>(input.ConsumeIntegralInRange<int>(0, 3));
}

relay::DaemonEvent any_event(FuzzedDataProvider& input) {
  const auto text = [&] { return input.ConsumeRandomLengthString(kMaxText); };
  switch (input.ConsumeIntegralInRange<int>(0, 10)) {
    case 0:
      return event::BridgeStarted{text(), text(), any_source(input)};
    case 1:
      return event::HeartbeatOk{input.ConsumeIntegral<std::uint64_t>()};
    case 2:
      return event::HeartbeatFailed{any_code(input), maybe_status(input)};
    case 3:
      return event::OllamaSynced{input.ConsumeBool() ? std::optional(text()) : std::nullopt};
    case 4:
      return event::OllamaUrlNotLoopback{text()};
    case 5:
      return event::ClaimFailed{any_code(input), maybe_status(input),
                                input.ConsumeIntegral<std::uint64_t>()};
    case 6:
      return event::JobStarted{text(), text(), text()};
    case 7:
      return event::JobDone{text(), text(), text(), input.ConsumeIntegral<std::uint64_t>()};
    case 8:
      return event::JobFailed{text(),          text(),
                              text(),          input.ConsumeIntegral<std::uint64_t>(),
                              any_code(input), maybe_status(input)};
    case 9:
      return event::ResultPostFailed{text(), any_code(input), maybe_status(input)};
    default:
      return event::BridgeStopped{};
  }
}

// The line's member `key` is `text`, when `text` is UTF-8 (the line replaces
// what is not).
void check_text(const json::Json& line, std::string_view key, const std::string& text) {
  const auto written = json::get_string(line, key);
  FUZZ_CHECK(written.has_value());
  if (j4::core::is_valid_utf8(text)) FUZZ_CHECK(*written == text);
}

void check_event_line(const relay::DaemonEvent& any) {
  const std::string text = relay::daemon_event_line(any);
  FUZZ_CHECK(text.find('\n') == std::string::npos);
  const auto line = json::parse_strict(text);
  FUZZ_CHECK(line.has_value() && line->is_object());
  FUZZ_CHECK(json::get_string(*line, "msg") == relay::daemon_event_name(any));
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::BridgeStarted>) {
          check_text(*line, "relay", relay::without_user_info(e.relay));
          check_text(*line, "ollama", relay::without_user_info(e.ollama));
        } else if constexpr (std::is_same_v<E, event::OllamaSynced>) {
          check_text(
              *line, "ollama",
              relay::without_user_info(e.ollama.value_or(std::string(relay::kDefaultOllamaUrl))));
        } else if constexpr (std::is_same_v<E, event::OllamaUrlNotLoopback>) {
          check_text(*line, "rejected", relay::without_user_info(e.rejected));
        } else if constexpr (std::is_same_v<E, event::JobStarted> ||
                             std::is_same_v<E, event::JobDone> ||
                             std::is_same_v<E, event::JobFailed>) {
          check_text(*line, "jobId", e.job_id);
          check_text(*line, "kind", e.kind);
          check_text(*line, "model", e.model);
        } else if constexpr (std::is_same_v<E, event::ResultPostFailed>) {
          check_text(*line, "jobId", e.job_id);
        } else if constexpr (std::is_same_v<E, event::HeartbeatOk> ||
                             std::is_same_v<E, event::HeartbeatFailed> ||
                             std::is_same_v<E, event::ClaimFailed> ||
                             std::is_same_v<E, event::BridgeStopped>) {
          // No text members: at most the status, checked below.
        } else {
          static_assert(j4::core::kAlwaysFalse<E>, "unhandled alternative");
        }
        if constexpr (requires { e.status; }) {
          const auto* status = json::member(*line, "status");
          FUZZ_CHECK((status != nullptr) == e.status.has_value());
          if (e.status) FUZZ_CHECK(json::get_u64(*line, "status") == *e.status);
        }
      },
      any);
}

// A proposal drawn so that repeats and the addresses in play come up often.
std::optional<std::string> any_proposal(FuzzedDataProvider& input,
                                        const relay::RelayStatus& status) {
  switch (input.ConsumeIntegralInRange<int>(0, 6)) {
    case 6: {
      // A loopback address by the rule that reads no port, around the
      // length bound of a proposal.
      const std::size_t port = input.ConsumeIntegralInRange<std::size_t>(
          relay::kMaxProposedOllamaUrlBytes - 24, relay::kMaxProposedOllamaUrlBytes + 8);
      return "http://localhost:" + std::string(port, '1');
    }
    case 0:
      return std::nullopt;
    case 1:
      return status.ollama_url;
    case 2:
      return std::string(relay::kDefaultOllamaUrl);
    case 3:
      return status.rejected_synced_url;
    default:
      return input.ConsumeRandomLengthString(kMaxText);
  }
}

void check_sync_step(relay::RelayStatus& status, const std::optional<std::string>& proposal,
                     std::int64_t wall_ms) {
  const relay::RelayStatus before = status;
  const relay::OllamaSyncResult result = relay::sync_ollama_address(status, proposal, wall_ms);
  FUZZ_CHECK(result.changed == (status.ollama_url != before.ollama_url));
  for (const relay::DaemonEvent& any : result.events) check_event_line(any);

  if (before.ollama_source == relay::OllamaSource::Pinned) {
    FUZZ_CHECK(status == before && result.events.empty());
    return;
  }
  const bool is_default = status.ollama_url == relay::kDefaultOllamaUrl;
  FUZZ_CHECK(is_default || status.ollama_url == before.ollama_url ||
             (proposal && status.ollama_url == *proposal && relay::is_loopback_url(*proposal)));
  if (status.ollama_source == relay::OllamaSource::Synced) {
    FUZZ_CHECK(proposal && status.ollama_url == *proposal);
  } else {
    FUZZ_CHECK(is_default);
  }
  FUZZ_CHECK(status.rejected_synced_url.has_value() ==
             (status.ollama_source == relay::OllamaSource::RejectedSynced));
  // Whatever the relay proposes, what is taken of it is bounded.
  if (status.ollama_url != before.ollama_url &&
      status.ollama_source == relay::OllamaSource::Synced) {
    FUZZ_CHECK(relay::may_follow_synced_url(status.ollama_url));
  }
  if (status.rejected_synced_url != before.rejected_synced_url) {
    FUZZ_CHECK(status.rejected_synced_url.value_or("").size() <=
               relay::kMaxProposedOllamaUrlBytes + std::string_view("…").size());
  }
  const bool refused = std::ranges::any_of(result.events, [](const relay::DaemonEvent& any) {
    return std::holds_alternative<event::OllamaUrlNotLoopback>(any);
  });
  if (refused) {
    FUZZ_CHECK(status.last_error == relay::RelayErrorCode::OllamaUrlNotLoopback);
    FUZZ_CHECK(status.last_failure_ms == wall_ms);
  } else {
    FUZZ_CHECK(status.last_error == before.last_error);
  }

  // The same proposal again is already taken into account.
  relay::RelayStatus again = status;
  const relay::OllamaSyncResult repeat = relay::sync_ollama_address(again, proposal, wall_ms + 1);
  FUZZ_CHECK(!repeat.changed && repeat.events.empty() && again == status);
}

void check_address_sync(FuzzedDataProvider& input) {
  relay::RelayStatus status;
  status.ollama_source = any_source(input);
  status.ollama_url = input.ConsumeBool() ? input.ConsumeRandomLengthString(kMaxText)
                                          : std::string(relay::kDefaultOllamaUrl);
  // A status as the loop keeps it: a refused address only with its source.
  if (status.ollama_source == relay::OllamaSource::RejectedSynced) {
    status.ollama_url = std::string(relay::kDefaultOllamaUrl);
    status.rejected_synced_url = input.ConsumeRandomLengthString(kMaxText);
  } else if (status.ollama_source == relay::OllamaSource::Default) {
    status.ollama_url = std::string(relay::kDefaultOllamaUrl);
  }
  std::int64_t wall_ms = 1'700'000'000'000;
  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    const auto proposal = any_proposal(input, status);
    check_sync_step(status, proposal, wall_ms);
    wall_ms += 30'000;
  }
}

void check_hostname(FuzzedDataProvider& input) {
  std::optional<std::string> values[3];
  for (auto& value : values) {
    if (input.ConsumeBool()) value = input.ConsumeRandomLengthString(kMaxText);
  }
  const auto view = [](const std::optional<std::string>& value) {
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
  };
  const auto name = relay::hostname_from_env(view(values[0]), view(values[1]), view(values[2]));
  // The first of the three that may be used and is UTF-8 decides, blank or not.
  const std::optional<std::string>* chosen = nullptr;
  if (values[0] && j4::core::is_valid_utf8(*values[0])) {
    chosen = &values[0];
  } else if (values[1] && j4::core::is_valid_utf8(*values[1])) {
    chosen = &values[1];
  } else if (!values[0] && !values[1] && values[2] && j4::core::is_valid_utf8(*values[2])) {
    chosen = &values[2];
  }
  if (chosen == nullptr) {
    FUZZ_CHECK(!name);
    return;
  }
  FUZZ_CHECK(name == j4::core::trimmed_or_none(**chosen));
  if (name) {
    FUZZ_CHECK(!name->empty() && j4::core::trim(*name) == *name);
    FUZZ_CHECK((*chosen)->find(*name) != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      while (input.remaining_bytes() > 0) check_event_line(any_event(input));
      break;
    case 1:
      check_address_sync(input);
      break;
    default:
      check_hostname(input);
      break;
  }
  return 0;
}
