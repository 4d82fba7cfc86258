#include "relay/relay_screen_text.hpp"

#include <fmt/format.h>

#include "core/util/local_time.hpp"
#include "relay/address_text.hpp"
#include "relay/relay_notice.hpp"

namespace j4::relay {
namespace {

using Kind = ConditionLine::Kind;

void add(std::vector<ConditionLine>& lines, Kind kind, std::string text) {
  lines.push_back({kind, std::move(text)});
}

void add_status_lines(std::vector<ConditionLine>& lines, const RelayStatus& status) {
  // A pinned address may carry "user:password@": shown without it.
  add(lines, Kind::Small,
      fmt::format("Ollama: {} — {}", without_user_info(status.ollama_url),
                  ollama_source_label(status.ollama_source)));
  if (status.ollama_source == OllamaSource::RejectedSynced) {
    std::string text(relay_error_text(RelayErrorCode::OllamaUrlNotLoopback));
    if (status.rejected_synced_url) {
      text += "\nPedido pelo Space: " + without_user_info(*status.rejected_synced_url);
    }
    add(lines, Kind::WarningCard, std::move(text));
  }
  if (status.ollama_reachable == OllamaReachable::No) {
    add(lines, Kind::WarningCard,
        "Não foi possível conectar ao Ollama desta máquina. Confira se ele está rodando.");
  }
  add(lines, Kind::Small,
      status.last_heartbeat_ok_ms
          ? "Última batida aceita: " + core::format_local_time(*status.last_heartbeat_ok_ms)
          : std::string("Nenhuma batida aceita ainda."));
  add(lines, Kind::Small,
      fmt::format("Trabalhos: {} entregues · {} com falha", status.jobs_done, status.jobs_failed));
  if (status.current_job) {
    add(lines, Kind::Small,
        fmt::format("Rodando agora: {} · {}", job_kind_label(status.current_job->kind),
                    status.current_job->model));
  }
  if (status.last_job) {
    const LastJob& job = *status.last_job;
    const std::string_view outcome = job.error ? relay_error_text(*job.error) : "entregue";
    add(lines, Kind::Small,
        fmt::format("Último trabalho: {} · {} · {} ms — {}", job_kind_label(job.kind), job.model,
                    job.duration_ms, outcome));
  }
  if (status.last_error && status.last_failure_ms) {
    add(lines, Kind::Small,
        fmt::format("Último problema ({}): {}", core::format_local_time(*status.last_failure_ms),
                    relay_error_text(*status.last_error)));
  }
}

}  // namespace

std::string_view ollama_source_label(OllamaSource source) {
  switch (source) {
    case OllamaSource::Pinned:
      return "fixado por você";
    case OllamaSource::Synced:
      return "definido pelo Space";
    case OllamaSource::Default:
      return "padrão local";
    case OllamaSource::RejectedSynced:
      break;
  }
  return "padrão local (o endereço do Space foi recusado)";
}

std::string_view job_kind_label(std::string_view kind) {
  if (kind == "complete") return "texto";
  if (kind == "embed") return "embeddings";
  return kind;
}

std::string model_size_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

std::string relay_host_text(std::string_view url) {
  if (auto host = written_host(url)) return *host;
  return std::string(url);
}

std::vector<ConditionLine> relay_condition_lines(const RelayUiState& state) {
  std::vector<ConditionLine> lines;
  if (!state.bridge.paired) return lines;
  const std::string& relay_url = state.status ? state.status->relay_url : state.bridge.relay_url;
  add(lines, Kind::Small, "Relay: " + relay_host_text(relay_url));
  if (state.bridge.bridge_name && !state.bridge.bridge_name->empty()) {
    add(lines, Kind::Small, "Ponte no console: " + *state.bridge.bridge_name);
  }
  if (state.status) add_status_lines(lines, *state.status);
  return lines;
}

std::vector<ModelRow> relay_model_rows(const RelayStatus& status) {
  std::vector<ModelRow> rows;
  rows.reserve(status.installed_models.size());
  for (const auto& model : status.installed_models) {
    rows.push_back({model.name, model.size_bytes ? std::optional(model_size_text(*model.size_bytes))
                                                 : std::nullopt});
  }
  return rows;
}

}  // namespace j4::relay
