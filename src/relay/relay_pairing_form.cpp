/*
 * Converts between a stored bridge, the AI Relay screen's form and the commands its buttons send.
 * A form copies the stored fields; its relay address goes through default_service_url, which the
 * tests show falls back to the release's AI Relay base when the stored address is blank. The pair
 * command moves the code out of the form.
 */
#include "relay/relay_pairing_form.hpp"

#include <memory>
#include <utility>

#include "release/service_url.hpp"

namespace j4::relay {

RelayPairingForm relay_pairing_form_from(const core::store::RelayBridge& bridge) {
  RelayPairingForm form;
  // A blank address, whitespace included, becomes the release's AI Relay base; any other value is
  // kept as stored.
  form.relay_url = release::default_service_url(bridge.relay_url, release::Service::AiRelay);
  form.machine_name = bridge.machine_name;
  form.ollama_pinned_url = bridge.ollama_pinned_url;
  form.lend = bridge.lend;
  return form;
}

RelayPairingForm blank_relay_pairing_form() {
  return relay_pairing_form_from(core::store::RelayBridge{});
}

RelayCommand take_pair_command(RelayPairingForm& form) {
  auto request = std::make_unique<PairRequest>();
  request->relay_url = form.relay_url;
  request->machine_name = form.machine_name;
  // std::exchange hands the typed code to the request and leaves the form's field empty.
  request->pairing_code = std::exchange(form.pairing_code, std::string());
  request->ollama_pinned_url = form.ollama_pinned_url;
  request->lend = form.lend;
  return relay_command::Pair{std::move(request)};
}

RelayCommand save_config_command(const RelayPairingForm& form) {
  // Only the pinned address and lend flag are sent; the relay address, machine name and code stay
  // in the form.
  return relay_command::SaveConfig{form.ollama_pinned_url, form.lend};
}

}  // namespace j4::relay
