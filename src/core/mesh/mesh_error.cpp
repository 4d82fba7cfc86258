/*
 * Gives each mesh error code its stable snake-case text and a Portuguese user message, and parses
 * the text back into a code. Both directions use one table whose position is the code's number.
 * Adding a code therefore means appending an enumerator, raising kMeshErrorCodeCount and appending
 * a row in the same place. A row left out at the end would be value-initialised with an empty name
 * and message.
 */
#include "core/mesh/mesh_error.hpp"

#include <array>

namespace j4::core::mesh {
namespace {

// One table row: the wire/storage text and the message shown to the user.
struct CodeText {
  std::string_view name;
  std::string_view message;
};

// Indexed by the code's number.
constexpr std::array<CodeText, kMeshErrorCodeCount> kCodes{{
    {"invalid_token", "A credencial deste par não é válida. Pareie novamente."},
    {"peer_revoked", "Este par foi revogado na conta. Pareie novamente para voltar."},
    {"capability_not_granted", "Esta capacidade não está concedida nesta direção."},
    {"isolation_profile_denies",
     "O perfil de isolamento deste computador não permite isso. Para alargar é preciso revogar o "
     "par e parear de novo aqui."},
    {"peer_capability_mismatch", "O outro aparelho ofereceu algo que este não reconhece."},
    {"space_mismatch", "Este par pertence a outro Space."},
    {"policy_stale", "Chegou uma política mais antiga do que a que já vale — recusada."},
    {"peer_changed", "A credencial guardada é de outro par. Pareie este computador de novo."},
    {"payload_too_large", "O conteúdo passa do limite que a malha transporta."},
    {"forbidden", "O serviço recusou a operação."},
    {"too_many_requests", "Muitas chamadas em sequência — a malha vai tentar mais devagar."},
    {"not_paired", "Este computador ainda não faz parte da malha."},
    {"policy_expired",
     "A política venceu e este computador ficou no perfil mais estreito. Ele volta ao normal assim "
     "que alcançar o serviço."},
    {"peer_untrusted", "A chave anunciada não é a que este computador confia."},
    {"os_capture_unsupported", "Este sistema não oferece essa captura."},
    {"os_permission_missing", "Falta uma permissão do sistema."},
    {"source_opted_out",
     "O aplicativo de origem marcou este conteúdo como privado (é o que os gerenciadores de senha "
     "fazem) — nada saiu daqui."},
    {"lan_client_isolated",
     "Esta rede não deixa os aparelhos se enxergarem (isolamento de clientes)."},
    {"udp_blocked", "A rede bloqueia o tráfego direto entre os aparelhos."},
    {"peer_offline", "O outro aparelho não está alcançável agora."},
    {"audio_direct_unavailable", "Sem caminho direto para o áudio."},
    {"mesh_disabled", "A malha está pausada neste computador."},
    {"incomplete_config",
     "Falta endereço, identificador do par ou a credencial no cofre do sistema."},
    {"mesh_unreachable", "Não foi possível falar com o serviço da malha."},
    {"clipboard_unsupported_compositor",
     "Esta sessão gráfica não expõe a área de transferência a outros programas. No GNOME com "
     "Wayland isso é definitivo: o Mutter não implementa o protocolo."},
    {"clipboard_helper_missing",
     "Falta o utilitário da área de transferência (wl-clipboard no Wayland, xclip no X11)."},
    {"clipboard_backend_not_compiled",
     "Este build não inclui o backend de área de transferência (features clipboard-linux / "
     "clipboard-windows)."},
    {"clipboard_no_display_server", "Sem sessão gráfica: não há área de transferência."},
    {"clipboard_empty", "A área de transferência está vazia."},
    {"not_implemented_yet", "Ainda não entregue nesta versão."},
    {"signal_expired",
     "Um sinal chegou vencido e foi descartado: o endereço que ele anunciava quase certamente já "
     "mudou."},
    {"direct_link_unavailable",
     "O enlace direto entre os aparelhos não existe nesta versão: falta a descoberta na rede local "
     "e o canal com a chave do outro par fixada. Nada se conecta — e a malha diz isso em vez de "
     "ficar tentando."},
    {"link_protocol_error",
     "O outro aparelho mandou algo que esta versão não entende. A sessão foi encerrada em vez de "
     "aceitar o que não dá para classificar — tente conectar de novo, e se repetir, atualize os "
     "dois lados."},
    {"link_key_unavailable",
     "Esta máquina não conseguiu criar ou reler a chave do enlace. Sem ela nada conecta: pareie "
     "este aparelho de novo para gerar uma chave nova."},
}};

}  // namespace

// The code's number is the table index directly. Only the 34 enumerators, 0 to kMeshErrorCodeCount
// minus 1, have rows; for example, 19 yields "peer_offline".
std::string_view mesh_error_code_name(MeshErrorCode code) {
  return kCodes[static_cast<std::size_t>(code)].name;
}

// Linear scan comparing whole strings, so the match is exact and case-sensitive; "peer_offline"
// stops at i = 19. Because no row has an empty name, empty text yields nothing. If two rows shared
// a name, the lower number would win.
std::optional<MeshErrorCode> parse_mesh_error_code(std::string_view text) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i].name == text) return static_cast<MeshErrorCode>(i);
  }
  return std::nullopt;
}

// Same direct indexing as mesh_error_code_name, so the same 0 to 33 range applies.
std::string_view mesh_error_message(MeshErrorCode code) {
  return kCodes[static_cast<std::size_t>(code)].message;
}

}  // namespace j4::core::mesh
