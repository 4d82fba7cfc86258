#pragma once
// The AI Relay screen's pairing form and the commands its buttons send.

#include <string>

#include "core/store/relay_bridge.hpp"
#include "relay/relay_messages.hpp"

namespace j4::relay {

struct RelayPairingForm {
  std::string relay_url;
  std::string machine_name;
  std::string pairing_code;  // never filled from storage
  std::string ollama_pinned_url;
  bool lend = false;
  friend bool operator==(const RelayPairingForm&, const RelayPairingForm&) = default;
};

// The form of a stored bridge: its relay address as stored (the release's
// relay address when that is blank), its machine name, pinned address and
// lend flag; no pairing code.
RelayPairingForm relay_pairing_form_from(const core::store::RelayBridge& bridge);

// The form of an empty bridge.
RelayPairingForm blank_relay_pairing_form();

// "Parear": a Pair made of copies of the form's fields and the pairing code
// taken out of the form (the field is left empty).
RelayCommand take_pair_command(RelayPairingForm& form);

// "Salvar configuração" and a changed lend box: the pinned address and lend flag.
RelayCommand save_config_command(const RelayPairingForm& form);

}  // namespace j4::relay
