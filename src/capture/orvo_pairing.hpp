#pragma once
// The ORVO pairing: the System screen's form, what "Salvar & Ativar" and
// "Desparear" hand the intake thread, and how that thread carries them out
// against the pairing row and the token's credential-store entry (whose user
// name is the device id).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "capture/ingest_pipeline.hpp"
#include "core/store/ingest_config.hpp"
#include "core/util/error.hpp"

namespace j4::capture {

// Status-line texts and failure contexts of the two buttons.
inline constexpr const char* kPairingSavedText = "Pareamento salvo.";
inline constexpr const char* kUnpairedText = "Dispositivo despareado.";
inline constexpr const char* kStoreTokenContext =
    "não foi possível guardar o token no cofre do sistema";
inline constexpr const char* kSavePairingContext = "não foi possível salvar o pareamento";
inline constexpr const char* kRemoveTokenContext =
    "não foi possível remover o token do cofre do sistema";
inline constexpr const char* kClearPairingContext = "não foi possível limpar o pareamento";
// Shown (danger tone) when the device id would name another part's entry.
inline constexpr const char* kReservedDeviceIdText =
    "Este Device ID é reservado a outra parte do programa; use outro.";

// The editable pairing card. The token is what is being typed; it is never
// filled from storage.
struct OrvoPairingForm {
  std::string base_url;
  std::string device_id;
  std::string space_label;
  std::string token;
  bool active = false;
  friend bool operator==(const OrvoPairingForm&, const OrvoPairingForm&) = default;
};

// The form of a stored pairing: the stored base address, or the ORVO service
// address when it is blank; the stored device id, label and flag; no token.
OrvoPairingForm orvo_pairing_form(const core::store::IngestConfig& stored);

// True for the credential-store entries of other parts of the program:
// "relay-token", and names starting with "mesh-token:" or "mesh-key:".
bool names_another_entry(std::string_view device_id);

// What "Salvar & Ativar" asks the intake thread to do.
struct PairingSave {
  core::store::IngestConfig config;  // trimmed texts, the form's flag, paired
  std::string token;                 // trimmed; empty: keep the stored one
};

// The save of `form`, or kReservedDeviceIdText for a reserved device id.
std::expected<PairingSave, std::string> pairing_save_request(const OrvoPairingForm& form);

// A step of a pairing button that failed: its context, shown with a full
// stop, and the error, logged.
struct PairingFailure {
  std::string context;
  core::Error error;
};

struct PairingSaveResult {
  bool token_stored = false;  // the form's token field may be emptied
  std::optional<PairingFailure> failure;
};

// On the intake thread, under the pipeline's pairing lock: stores the token
// (when one was typed) under the new device id, writes the pairing row, then
// makes the pipeline use that slot. When a new token was stored and the row
// written under another device id than before, the previous device's entry is
// removed (a failure there is only logged). A failed step stops there; what
// earlier steps did stays done.
PairingSaveResult save_orvo_pairing(IngestPipeline& pipeline, const SecretSlotMaker& make_slot,
                                    const PairingSave& save);

// On the intake thread, under the pipeline's pairing lock: removes the token
// of the stored device id (of the pipeline's current slot when the row cannot
// be read), then writes the empty pairing row, then makes the pipeline use
// that (now empty) slot. Nothing on success; the failed step otherwise.
std::optional<PairingFailure> unpair_orvo(IngestPipeline& pipeline,
                                          const SecretSlotMaker& make_slot);

}  // namespace j4::capture
