#pragma once
// What the Mesh screen shows for a status snapshot, as plain data: the drawing
// in app/screens/mesh_screen.cpp walks it, the tests read it. All of the
// screen's texts are in Brazilian Portuguese, whatever the process language.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/grant.hpp"
#include "core/mesh/mesh_policy.hpp"
#include "core/mesh_worker/mesh_messages.hpp"
#include "core/util/tone.hpp"

namespace j4::peer {

// The Portuguese message of the code (0 to 31) whose text `text` is exactly,
// and for kHttpsRequiredError that of mesh_unreachable; any other text
// (link_protocol_error, link_key_unavailable, a code the service invents)
// unchanged.
std::string mesh_error_label(std::string_view text);

// "área de transferência", "áudio" ...
std::string_view capability_label(core::mesh::Capability capability);
// "enviar", "receber".
std::string_view direction_label(core::mesh::Direction direction);
// "aberto", "somente captura (selado)", "console portátil (selado)".
std::string_view isolation_profile_label(core::mesh::IsolationProfile profile);
// Why a capability is not delivered yet; nothing for the clipboard.
std::optional<std::string_view> capability_note(core::mesh::Capability capability);

// The grants in effect at `now_ms`: none without a policy; while the lease
// runs, the live grants the profile permits, in order; after it, every
// degraded grant.
std::vector<core::mesh::Grant> effective_grants(const std::optional<core::mesh::MeshPolicy>& policy,
                                                std::int64_t now_ms);

struct ToneText {
  core::Tone tone = core::Tone::Neutral;
  std::string text;
  friend bool operator==(const ToneText&, const ToneText&) = default;
};

// Section 1: the pairing, the policy and the sync, as far as they do not move
// with the clock (the lease does: MeshLeaseView).
struct MeshOverview {
  ToneText pairing;  // the chip
  std::string profile;
  std::optional<std::string> peer_line;
  std::optional<std::string> space_line;
  std::optional<std::string> no_policy_line;  // without a policy, a line saying so
  std::optional<std::string> degraded_line;   // with one, what survives its lease
  std::string next_sync_line;
  std::optional<std::string> last_sync_line;
  std::optional<ToneText> last_error_card;
  // One line per refusal the status names, then one that counts the rest.
  std::vector<std::string> refused_lines;
  std::optional<std::string> omitted_refusals_line;
};

// Section 2: one row per capability.
struct GrantRow {
  std::string capability;
  ToneText send;  // chip
  ToneText receive;
  std::optional<std::string> note;
};

// Section 6: what is not delivered yet.
struct UndeliveredRow {
  std::string capability;  // a neutral chip
  std::string note;
};

// What a status shows; built once when the status arrives.
struct MeshScreenView {
  MeshOverview overview;
  ToneText clipboard_card;
  std::vector<UndeliveredRow> undelivered;
  std::optional<ToneText> direct_link_card;  // with kDirectLinkNote below it
};

MeshScreenView mesh_screen_view(const core::mesh_worker::MeshStatus& status);

// What the policy shows at a given time: its version and seconds left, the
// expiry warning, and the grants in effect (section 2). Small whatever the
// status holds: built every frame.
struct MeshLeaseView {
  std::optional<std::string> policy_line;
  std::optional<ToneText> expired_card;
  std::vector<GrantRow> grants;
  std::optional<ToneText> no_grants_card;
};

MeshLeaseView mesh_lease_view(const std::optional<core::mesh::MeshPolicy>& policy,
                              std::int64_t now_ms);

// The fixed texts of the screen.
namespace mesh_text {
inline constexpr std::string_view kTitle = "J4 Mesh";
inline constexpr std::string_view kNotRunningSubtitle = "Malha entre os aparelhos do dono.";
inline constexpr std::string_view kNotRunning = "O laço da malha não está rodando neste processo.";
inline constexpr std::string_view kSubtitle =
    "Os aparelhos do mesmo dono conversando entre si. O conteúdo vai direto de um para o outro — "
    "a nuvem só faz identidade, política, presença e sinais.";
inline constexpr std::string_view kGrantsTitle = "O que está concedido";
inline constexpr std::string_view kGrantsSubtitle =
    "Uma decisão por capacidade × direção. Conceder e revogar é na aba Dispositivos da conta — "
    "aqui é só o que vale agora.";
inline constexpr std::string_view kClipboardTitle = "Área de transferência";
inline constexpr std::string_view kDevicesTitle = "Outros aparelhos";
inline constexpr std::string_view kDevicesText =
    "A lista dos seus aparelhos e a presença de cada um ficam na aba Dispositivos da sua conta — "
    "uma credencial de aparelho não enxerga o inventário dos outros.";
inline constexpr std::string_view kPairTitle = "Parear este computador";
inline constexpr std::string_view kUrlField = "URL da malha";
inline constexpr std::string_view kPeerIdField = "Peer ID";
inline constexpr std::string_view kLabelField = "Nome deste computador";
inline constexpr std::string_view kSpaceField = "Space (rótulo)";
inline constexpr std::string_view kCredentialField = "Credencial do par";
inline constexpr std::string_view kProfileCaption = "Perfil de isolamento";
inline constexpr std::string_view kSealedOption = "Somente captura de áudio (selado)";
inline constexpr std::string_view kOpenOption = "Aberto — o dono decide capacidade por capacidade";
inline constexpr std::string_view kSealedNote =
    "Selado significa selado: alargar exige revogar o par e parear de novo NESTE computador. É o "
    "que impede que uma conta comprometida ligue a área de transferência da máquina do trabalho de "
    "longe.";
inline constexpr std::string_view kActiveCheckbox = "Malha ativa neste computador";
inline constexpr std::string_view kSaveButton = "Salvar par";
inline constexpr std::string_view kRemoveButton = "Remover par";
inline constexpr std::string_view kSyncButton = "Sincronizar agora";
inline constexpr std::string_view kUndeliveredTitle = "O que ainda não está entregue";
inline constexpr std::string_view kDirectLinkNote =
    "A decisão de conectar, a escolha do endereço e a recusa por chave não confiada estão prontas "
    "e cobertas por teste — o que falta é o transporte por baixo delas.";
inline constexpr std::string_view kIsolationNote =
    "Este isolamento protege contra engano, conta comprometida e o outro par — não contra quem "
    "controla esta máquina, e ele não é auditável pelo TI de um empregador.";
}  // namespace mesh_text

// "A credencial <prefix>* aparece UMA vez ao parear na conta; ...".
std::string mesh_pair_subtitle();

}  // namespace j4::peer
