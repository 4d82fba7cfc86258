#include "relay/daemon_event.hpp"

#include <type_traits>

#include "core/util/always_false.hpp"
#include "core/util/json.hpp"
#include "relay/address_text.hpp"

namespace j4::relay {
namespace {

using core::json::OrderedJson;
using namespace daemon_event;

void put_status(OrderedJson& line, const std::optional<std::uint16_t>& status) {
  if (status) line["status"] = *status;
}

void put_job(OrderedJson& line, const std::string& job_id, const std::string& kind,
             const std::string& model) {
  line["jobId"] = job_id;
  line["kind"] = kind;
  line["model"] = model;
}

void put_fields(OrderedJson& line, const BridgeStarted& e) {
  line["relay"] = without_user_info(e.relay);
  line["ollama"] = without_user_info(e.ollama);
  line["source"] = ollama_source_name(e.source);
  line["pinned"] = e.source == OllamaSource::Pinned;
}
void put_fields(OrderedJson& line, const HeartbeatOk& e) { line["models"] = e.models; }
void put_fields(OrderedJson& line, const HeartbeatFailed& e) {
  line["code"] = relay_error_code_name(e.code);
  put_status(line, e.status);
}
void put_fields(OrderedJson& line, const OllamaSynced& e) {
  line["ollama"] = without_user_info(e.ollama ? *e.ollama : kDefaultOllamaUrl);
  line["source"] = e.ollama ? "synced" : "default";
}
void put_fields(OrderedJson& line, const OllamaUrlNotLoopback& e) {
  line["rejected"] = without_user_info(e.rejected);
  line["ollama"] = kDefaultOllamaUrl;
}
void put_fields(OrderedJson& line, const ClaimFailed& e) {
  line["code"] = relay_error_code_name(e.code);
  put_status(line, e.status);
  line["retryInMs"] = e.retry_in_ms;
}
void put_fields(OrderedJson& line, const JobStarted& e) {
  put_job(line, e.job_id, e.kind, e.model);
}
void put_fields(OrderedJson& line, const JobDone& e) {
  put_job(line, e.job_id, e.kind, e.model);
  line["ms"] = e.ms;
  line["outcome"] = "ok";
}
void put_fields(OrderedJson& line, const JobFailed& e) {
  put_job(line, e.job_id, e.kind, e.model);
  line["ms"] = e.ms;
  line["outcome"] = "error";
  line["error"] = relay_error_code_name(e.error);
  put_status(line, e.status);
}
void put_fields(OrderedJson& line, const ResultPostFailed& e) {
  line["jobId"] = e.job_id;
  line["error"] = relay_error_code_name(e.error);
  put_status(line, e.status);
}
void put_fields(OrderedJson&, const BridgeStopped&) {}

std::string_view name_of(const BridgeStarted&) { return "bridge_started"; }
std::string_view name_of(const HeartbeatOk&) { return "heartbeat_ok"; }
std::string_view name_of(const HeartbeatFailed&) { return "heartbeat_failed"; }
std::string_view name_of(const OllamaSynced&) { return "ollama_synced"; }
std::string_view name_of(const OllamaUrlNotLoopback&) { return "ollama_url_not_loopback"; }
std::string_view name_of(const ClaimFailed&) { return "claim_failed"; }
std::string_view name_of(const JobStarted&) { return "job_started"; }
std::string_view name_of(const JobDone&) { return "job_done"; }
std::string_view name_of(const JobFailed&) { return "job_failed"; }
std::string_view name_of(const ResultPostFailed&) { return "result_post_failed"; }
std::string_view name_of(const BridgeStopped&) { return "bridge_stopped"; }

}  // namespace

std::string_view daemon_event_name(const DaemonEvent& event) {
  return std::visit([](const auto& e) { return name_of(e); }, event);
}

log::Level daemon_event_level(const DaemonEvent& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, JobStarted>) {
          return log::Level::Debug;
        } else if constexpr (std::is_same_v<E, JobFailed> || std::is_same_v<E, ResultPostFailed>) {
          return log::Level::Error;
        } else if constexpr (std::is_same_v<E, HeartbeatFailed> ||
                             std::is_same_v<E, OllamaUrlNotLoopback> ||
                             std::is_same_v<E, ClaimFailed>) {
          return log::Level::Warn;
        } else if constexpr (std::is_same_v<E, BridgeStarted> || std::is_same_v<E, HeartbeatOk> ||
                             std::is_same_v<E, OllamaSynced> || std::is_same_v<E, JobDone> ||
                             std::is_same_v<E, BridgeStopped>) {
          return log::Level::Info;
        } else {
          static_assert(core::kAlwaysFalse<E>, "unhandled alternative");
        }
      },
      event);
}

std::string daemon_event_line(const DaemonEvent& event) {
  OrderedJson line = OrderedJson::object();
  line["msg"] = daemon_event_name(event);
  std::visit([&](const auto& e) { put_fields(line, e); }, event);
  return core::json::dump(line);
}

}  // namespace j4::relay
