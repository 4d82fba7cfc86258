#pragma once
// What the AI Relay screen writes about the bridge, as plain data: the lines
// of the condition card and the rows of the models card. The screen's file
// under app/screens only draws them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_config.hpp"
#include "relay/relay_messages.hpp"

namespace j4::relay {

// The start of every pairing code, shown to the user as a hint only.
inline constexpr std::string_view kPairingCodePrefix = "J4-RELAY-";

// "fixado por você", "definido pelo Space", "padrão local",
// "padrão local (o endereço do Space foi recusado)".
std::string_view ollama_source_label(OllamaSource source);

// "complete" is "texto", "embed" "embeddings"; any other kind unchanged.
std::string_view job_kind_label(std::string_view kind);

// Bytes in gigabytes (10^9) with one decimal and " GB": 4661224676 is "4.7 GB".
std::string model_size_text(std::uint64_t bytes);

// The host of an http(s) address; the whole text when it is not one.
std::string relay_host_text(std::string_view url);

struct ConditionLine {
  enum class Kind : std::uint8_t { Small, WarningCard };
  Kind kind = Kind::Small;
  std::string text;
  friend bool operator==(const ConditionLine&, const ConditionLine&) = default;
};

// The facts below the chip, for a paired bridge (none otherwise): the relay
// host and the bridge's name; with a daemon status also the Ollama address
// and its source, a refused address, an Ollama that did not answer, the last
// accepted heartbeat, the job counts, the job running, the last job and the
// last problem. Times in local time.
std::vector<ConditionLine> relay_condition_lines(const RelayUiState& state);

struct ModelRow {
  std::string name;
  std::optional<std::string> size;  // "4.7 GB" when the size is known
  friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

std::vector<ModelRow> relay_model_rows(const RelayStatus& status);

}  // namespace j4::relay
