#include "capture/orvo_pairing.hpp"

#include <utility>

#include "core/log/log.hpp"
#include "core/secret/secret_slot.hpp"
#include "core/util/text.hpp"
#include "release/service_url.hpp"

namespace j4::capture {
namespace {

constexpr const char* kPairingLogTarget = "j4_workspace_suite::app";

}  // namespace

OrvoPairingForm orvo_pairing_form(const core::store::IngestConfig& stored) {
  OrvoPairingForm form;
  form.base_url = release::default_service_url(stored.base_url, release::Service::Orvo);
  form.device_id = stored.device_id;
  form.space_label = stored.space_label;
  form.active = stored.active;
  return form;
}

bool names_another_entry(std::string_view device_id) {
  return device_id == core::secret::kRelayTokenUser ||
         device_id.starts_with(core::secret::kMeshTokenPrefix) ||
         device_id.starts_with(core::secret::kMeshKeyPrefix);
}

std::expected<PairingSave, std::string> pairing_save_request(const OrvoPairingForm& form) {
  PairingSave save;
  save.config.base_url = std::string(core::trim(form.base_url));
  save.config.device_id = std::string(core::trim(form.device_id));
  save.config.space_label = std::string(core::trim(form.space_label));
  save.config.active = form.active;
  save.config.paired = true;
  if (names_another_entry(save.config.device_id)) {
    return std::unexpected(std::string(kReservedDeviceIdText));
  }
  save.token = std::string(core::trim(form.token));
  return save;
}

PairingSaveResult save_orvo_pairing(IngestPipeline& pipeline, const SecretSlotMaker& make_slot,
                                    const PairingSave& save) {
  const auto held = hold_pairing(pipeline);
  PairingSaveResult result;
  const std::string& device_id = save.config.device_id;
  auto slot = make_slot(device_id);
  if (!save.token.empty()) {
    if (auto stored = slot->set(save.token); !stored) {
      result.failure = PairingFailure{kStoreTokenContext, std::move(stored.error())};
      return result;
    }
    result.token_stored = true;
  }
  if (auto written = core::store::save_ingest_config(*pipeline.store, save.config); !written) {
    result.failure = PairingFailure{kSavePairingContext, std::move(written.error())};
    return result;
  }
  const std::string previous = std::exchange(pipeline.token_user, device_id);
  pipeline.token_slot = std::move(slot);
  // The token is shown only once: the old device's entry goes only once the
  // new one holds a token and the row names the new device.
  if (result.token_stored && previous != device_id && !previous.empty() &&
      !names_another_entry(previous)) {
    if (auto removed = make_slot(previous)->remove(); !removed) {
      log::warn(kPairingLogTarget,
                "the previous ORVO device's token stayed in the credential store: {}",
                removed.error().display());
    }
  }
  return result;
}

std::optional<PairingFailure> unpair_orvo(IngestPipeline& pipeline,
                                          const SecretSlotMaker& make_slot) {
  const auto held = hold_pairing(pipeline);
  auto stored = core::store::load_ingest_config(*pipeline.store);
  // Without the row, the entry in use is the one that must not stay behind.
  const std::string device_id = stored ? stored->device_id : pipeline.token_user;
  auto slot = make_slot(device_id);
  if (!names_another_entry(device_id)) {
    if (auto removed = slot->remove(); !removed) {
      return PairingFailure{kRemoveTokenContext, std::move(removed.error())};
    }
  }
  if (auto cleared = core::store::save_ingest_config(*pipeline.store, {}); !cleared) {
    return PairingFailure{kClearPairingContext, std::move(cleared.error())};
  }
  pipeline.token_user = device_id;
  pipeline.token_slot = std::move(slot);
  return std::nullopt;
}

}  // namespace j4::capture
