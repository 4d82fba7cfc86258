/*
 * Builds the JSON request bodies of relay calls. It uses OrderedJson, so keys come out in the
 * order they are assigned, and core::json::dump then writes them compactly. Optional fields are
 * written only when set. Helpers build the nested health and model objects and the shared token
 * and job prefix of the partial and result bodies. The keys of a result body depend on which
 * alternative the JobOutcome holds.
 */
#include "relay/relay_bodies.hpp"

#include "core/util/json.hpp"

namespace j4::relay {
namespace {

using core::json::OrderedJson;

// Each key is added only when its optional holds a value, so a default health becomes {}; a value
// that is set to zero is still written.
OrderedJson health_json(const BridgeHealth& h) {
  OrderedJson out = OrderedJson::object();
  if (h.hostname) out["hostname"] = *h.hostname;
  if (h.os) out["os"] = *h.os;
  if (h.cpu_model) out["cpuModel"] = *h.cpu_model;
  if (h.cpu_percent) out["cpuPercent"] = *h.cpu_percent;
  if (h.memory_used_bytes) out["memoryUsedBytes"] = *h.memory_used_bytes;
  if (h.memory_total_bytes) out["memoryTotalBytes"] = *h.memory_total_bytes;
  if (h.uptime_seconds) out["uptimeSeconds"] = *h.uptime_seconds;
  return out;
}

OrderedJson model_json(const InstalledModel& m) {
  OrderedJson out = OrderedJson::object();
  out["name"] = m.name;
  // The status is written by its wire name (for example "ready"); sizeBytes is left out when the
  // size is unknown.
  out["status"] = std::string(model_status_name(m.status));
  if (m.size_bytes) out["sizeBytes"] = *m.size_bytes;
  return out;
}

// Assigning pairingToken and then jobId first puts them ahead of every key added later, which
// fixes the wire order of the partial and result bodies.
OrderedJson token_and_job(std::string_view token, std::string_view job_id) {
  OrderedJson out = OrderedJson::object();
  out["pairingToken"] = std::string(token);
  out["jobId"] = std::string(job_id);
  return out;
}

}  // namespace

std::string write_bridge_heartbeat(const BridgeHeartbeat& heartbeat) {
  OrderedJson out = OrderedJson::object();
  out["pairingToken"] = heartbeat.pairing_token;
  if (heartbeat.platform) out["platform"] = *heartbeat.platform;
  if (heartbeat.health) out["health"] = health_json(*heartbeat.health);
  // A list that is set but empty is written as [], while an unset list leaves the key out.
  if (heartbeat.installed_models) {
    OrderedJson models = OrderedJson::array();
    for (const auto& m : *heartbeat.installed_models) models.push_back(model_json(m));
    out["installedModels"] = std::move(models);
  }
  return core::json::dump(out);
}

std::string write_claim_body(std::string_view pairing_token) {
  OrderedJson out = OrderedJson::object();
  out["pairingToken"] = std::string(pairing_token);
  return core::json::dump(out);
}

std::string write_partial_body(std::string_view pairing_token, std::string_view job_id,
                               std::string_view partial_output, std::uint64_t seq) {
  OrderedJson out = token_and_job(pairing_token, job_id);
  out["partialOutput"] = std::string(partial_output);
  // seq is written as a JSON number, after partialOutput.
  out["seq"] = seq;
  return core::json::dump(out);
}

std::string write_result_body(std::string_view pairing_token, std::string_view job_id,
                              const JobOutcome& outcome) {
  OrderedJson out = token_and_job(pairing_token, job_id);
  if (const auto* complete = std::get_if<CompleteOutcome>(&outcome)) {
    out["ok"] = true;
    out["output"] = complete->output;
    out["tokensIn"] = complete->tokens_in;
    out["tokensOut"] = complete->tokens_out;
    // stopReason is written last, after the token counts, and only when present.
    if (complete->stop_reason) out["stopReason"] = *complete->stop_reason;
  } else if (const auto* embeddings = std::get_if<EmbeddingsOutcome>(&outcome)) {
    out["ok"] = true;
    OrderedJson vectors = OrderedJson::array();
    for (const auto& vector : embeddings->embeddings) {
      OrderedJson values = OrderedJson::array();
      for (double v : vector) values.push_back(v);
      vectors.push_back(std::move(values));
    }
    out["embeddings"] = std::move(vectors);
    // Embeddings results always report zero tokens in both counts.
    out["tokensIn"] = 0;
    out["tokensOut"] = 0;
  } else {
    out["ok"] = false;
    // Every outcome that is neither complete nor embeddings is read as FailedOutcome, and its
    // error is written by its wire name.
    out["error"] = std::string(relay_error_code_name(std::get<FailedOutcome>(outcome).error));
  }
  return core::json::dump(out);
}

}  // namespace j4::relay
