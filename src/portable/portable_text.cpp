/*
 * Holds every portable screen text and error message in three languages, and turns message ids,
 * placeholders and error codes into display text. kTable is indexed first by the PortableText
 * value and then by the column text_column gives for a language, so a lookup is a range check on
 * the id followed by two array indexes. The overloads that take no language ask process_language()
 * for one, so these calls depend on the language the process settles. An error text reaches its
 * message through portable_text_for_error_text, which tries kExactErrors, then kAudioPrefix, then
 * falls back to GenericFailure.
 */
#include "portable/portable_text.hpp"

#include <array>

namespace j4::portable {
namespace {

using Texts = std::array<std::string_view, kPortableLanguageCount>;

// Indexed by id, then by language (pt-BR, en-US, es-ES).
constexpr std::array<Texts, kPortableTextCount> kTable{{
    // 0 HostTitle
    {"Console portátil de áudio", "Portable audio console", "Consola de audio portátil"},
    // 1 HostIntro
    {"Prepare o pendrive aqui e autorize cada sessão com um código novo.",
     "Prepare the USB drive here and authorize each session with a new code.",
     "Prepara la unidad USB aquí y autoriza cada sesión con un código nuevo."},
    // 2 WindowsOnlyNotice
    {"A preparação do pendrive e o áudio exigem Windows. As verificações de lógica e protocolo "
     "estão disponíveis nesta plataforma.",
     "USB preparation and audio require Windows. Logic and protocol checks are available on this "
     "platform.",
     "La preparación de la unidad USB y el audio requieren Windows. Las comprobaciones de lógica y "
     "protocolo están disponibles en esta plataforma."},
    // 3 PairFirstNotice
    {"Primeiro pareie este computador no Mesh com o perfil Open e ative o Mesh. O console do "
     "pendrive pertencerá ao mesmo dono.",
     "First pair this desktop in Mesh with the Open profile and enable Mesh. The USB console will "
     "belong to the same owner.",
     "Primero empareja este equipo en Mesh con el perfil Open y activa Mesh. La consola USB "
     "pertenecerá al mismo propietario."},
    // 4 AddressLabel
    {"Endereço deste computador, acessível pelo outro PC",
     "Address of this computer, reachable from the other PC",
     "Dirección de este equipo, accesible desde el otro PC"},
    // 5 SameNetworkNotice
    {"Primeiro teste: use a mesma rede local. Redes diferentes precisam de um caminho direto "
     "configurado; a retransmissão automática ainda não está disponível.",
     "First test: use the same local network. Different networks need a configured direct path; "
     "automatic relay is not available yet.",
     "Primera prueba: usa la misma red local. Las redes distintas necesitan una ruta directa "
     "configurada; la retransmisión automática aún no está disponible."},
    // 6 PortLabel
    {"Porta TCP", "TCP port", "Puerto TCP"},
    // 7 EnableHost
    {"Ativar o host de áudio e permitir solicitações", "Enable audio host and allow requests",
     "Activar el host de audio y permitir solicitudes"},
    // 8 HostActiveAt
    {"Host ativo em", "Host active at", "Host activo en"},
    // 9 KeepOpenNotice
    {"Mantenha este aplicativo aberto. O Windows pode pedir permissão de rede privada para "
     "receber a conexão.",
     "Keep this application open. Windows may ask for private network permission to receive the "
     "connection.",
     "Mantén esta aplicación abierta. Windows puede pedir permiso de red privada para recibir la "
     "conexión."},
    // 10 DisableHost
    {"Desativar o host e encerrar o acesso", "Disable host and end access",
     "Desactivar el host y finalizar el acceso"},
    // 11 CreateConsoleHeading
    {"Criar console no pendrive", "Create console on USB drive", "Crear consola en la unidad USB"},
    // 12 RefreshDrives
    {"Atualizar pendrives", "Refresh USB drives", "Actualizar unidades USB"},
    // 13 ConsoleNameLabel
    {"Nome do console", "Console name", "Nombre de la consola"},
    // 14 CreateConsoleNotice
    {"Será criada a pasta J4 Console. Seus arquivos serão preservados. Uma cópia deste pendrive "
     "também poderá pedir acesso, mas sempre precisará de um código novo.",
     "A new J4 Console folder will be created. Existing files are preserved. A copy of this drive "
     "can also request access, but always needs a new code.",
     "Se creará una carpeta J4 Console. Los archivos existentes se conservarán. Una copia de la "
     "unidad también puede solicitar acceso, pero siempre necesita un código nuevo."},
    // 15 CreateConsoleButton
    {"Criar console portátil", "Create portable console", "Crear consola portátil"},
    // 16 PreparingDrive
    {"Preparando o pendrive...", "Preparing USB drive...", "Preparando la unidad USB..."},
    // 17 AccessRequestsHeading
    {"Solicitações de acesso", "Access requests", "Solicitudes de acceso"},
    // 18 AllowConsoleHear
    {"Permitir que o console ouça o áudio deste computador",
     "Allow the console to hear audio from this computer",
     "Permitir que la consola escuche el audio de este equipo"},
    // 19 AllowConsolePlay
    {"Permitir que o áudio do console toque neste computador",
     "Allow console audio to play on this computer",
     "Permitir que el audio de la consola se reproduzca en este equipo"},
    // 20 GenerateCode
    {"Gerar código de acesso", "Generate access code", "Generar código de acceso"},
    // 21 EnterCodeNotice
    {"Digite este código no console. Válido por até dois minutos, uma única vez.",
     "Enter this code on the console. Valid for up to two minutes, once only.",
     "Introduce este código en la consola. Válido hasta dos minutos, una sola vez."},
    // 22 NoPendingRequests
    {"Nenhuma solicitação pendente.", "No pending requests.", "No hay solicitudes pendientes."},
    // 23 DenyOrEnd
    {"Negar ou encerrar o acesso", "Deny or end access", "Denegar o finalizar el acceso"},
    // 24 ModeReceive
    {"Receber áudio do computador principal", "Receive audio from the main computer",
     "Recibir audio del equipo principal"},
    // 25 ModeTransmit
    {"Transmitir áudio deste computador", "Transmit audio from this computer",
     "Transmitir audio de este equipo"},
    // 26 ModeOff
    {"Desligado", "Off", "Apagado"},
    // 27 UsbRequired
    {"Abra o console a partir de um pendrive removível.",
     "Open the console from a removable USB drive.",
     "Abre la consola desde una unidad USB extraíble."},
    // 28 ConsoleTitle
    {"J4 Console portátil", "J4 Portable Console", "J4 Consola portátil"},
    // 29 ConsoleIntro
    {"Áudio entre este computador e o computador principal. Aqui não é preciso entrar na conta.",
     "Audio between this computer and the main computer. No account sign-in is needed here.",
     "Audio entre este equipo y el equipo principal. Aquí no hace falta iniciar sesión en la "
     "cuenta."},
    // 30 RequestAccess
    {"Pedir acesso ao computador principal", "Request access to the main computer",
     "Solicitar acceso al equipo principal"},
    // 31 RequestingAccess
    {"Pedindo acesso...", "Requesting access...", "Solicitando acceso..."},
    // 32 GenerateCodeHint
    {"No computador principal, abra Console portátil e gere um código para esta solicitação.",
     "On the main computer, open Portable console and generate a code for this request.",
     "En el equipo principal, abre Consola portátil y genera un código para esta solicitud."},
    // 33 CodeFieldLabel
    {"Código de acesso de 8 dígitos", "8-digit access code", "Código de acceso de 8 dígitos"},
    // 34 ValidateAndConnect
    {"Validar e conectar", "Validate and connect", "Validar y conectar"},
    // 35 AccessAuthorized
    {"Acesso autorizado. Escolha a direção do áudio.",
     "Access authorized. Choose an audio direction.",
     "Acceso autorizado. Elige la dirección del audio."},
    // 36 ReverseDirection
    {"Inverter a direção do áudio", "Reverse audio direction", "Invertir la dirección del audio"},
    // 37 StreamingNotice
    {"A transmissão usa o áudio do sistema. O microfone fica desligado. É preciso uma nova "
     "autorização após 15 minutos, bloqueio, inatividade ou remoção do pendrive.",
     "Streaming uses system audio. The microphone stays off. New authorization is required after "
     "15 minutes, lock, inactivity or USB removal.",
     "La transmisión usa el audio del sistema. El micrófono permanece apagado. Se necesita una "
     "nueva autorización tras 15 minutos, bloqueo, inactividad o extracción de la unidad USB."},
    // 38 LockAndDisconnect
    {"Bloquear e desconectar", "Lock and disconnect", "Bloquear y desconectar"},
    // 39 DefaultConsoleName
    {"Meu console portátil", "My portable console", "Mi consola portátil"},
    // 40 ConnectingAudio
    {"Conectando ao áudio...", "Connecting audio...", "Conectando audio..."},
    // 41 AudioConnected
    {"Áudio conectado", "Audio connected", "Audio conectado"},
    // 42 AudioOff
    {"Áudio desligado", "Audio off", "Audio apagado"},
    // 43 ConsoleLocked
    {"Console bloqueado. Abra novamente pelo pendrive para pedir outro acesso.",
     "Console locked. Reopen it from the USB drive to request access again.",
     "Consola bloqueada. Ábrela de nuevo desde la unidad USB para solicitar otro acceso."},
    // 44 AuthorizedMode
    {"Console autorizado. Modo:", "Console authorized. Mode:", "Consola autorizada. Modo:"},
    // 45 RequestToast
    {"Um console portátil está pedindo acesso. Abra a aba Console portátil para aprovar.",
     "A portable console is requesting access. Open the Portable console tab to approve.",
     "Una consola portátil solicita acceso. Abre la pestaña Consola portátil para aprobarla."},
    // 46 TabName
    {"Console portátil", "Portable console", "Consola portátil"},
    // 47 DeviceRequesting
    {"{device} está pedindo acesso. Gere um código somente se você iniciou essa solicitação.",
     "{device} is requesting access. Generate a code only if you started this request.",
     "{device} solicita acceso. Genera un código solo si tú iniciaste esta solicitud."},
    // 48 ConsoleCreated
    {"Console criado em {path}. Abra J4 Console.exe no outro computador.",
     "Console created at {path}. Open J4 Console.exe on the other computer.",
     "Consola creada en {path}. Abre J4 Console.exe en el otro equipo."},
    // 49 CodeInvalid
    {"Código incorreto. Confira os oito dígitos; cinco erros encerram a solicitação.",
     "Incorrect code. Check all eight digits; five failed attempts close the request.",
     "Código incorrecto. Revisa los ocho dígitos; cinco errores cierran la solicitud."},
    // 50 AccessExpired
    {"O acesso expirou. Peça acesso novamente e gere um código novo no computador principal.",
     "Access expired. Request access again and generate a new code on the main computer.",
     "El acceso caducó. Solicita acceso de nuevo y genera un código nuevo en el equipo "
     "principal."},
    // 51 AlreadyBusy
    {"Este computador já tem uma solicitação ou sessão. Encerre-a antes de pedir acesso "
     "novamente.",
     "This computer already has a request or session. End it before requesting access again.",
     "Este equipo ya tiene una solicitud o sesión. Finalízala antes de solicitar acceso de "
     "nuevo."},
    // 52 LinkRevoked
    {"O vínculo foi revogado ou a credencial é inválida. Prepare o console novamente no "
     "computador principal.",
     "The link was revoked or the credential is invalid. Prepare the console again on the main "
     "computer.",
     "El vínculo fue revocado o la credencial no es válida. Prepara la consola de nuevo en el "
     "equipo principal."},
    // 53 DirectionDenied
    {"Esta direção de áudio não foi autorizada. Peça uma nova aprovação no computador principal.",
     "This audio direction was not authorized. Request new approval on the main computer.",
     "Esta dirección de audio no fue autorizada. Solicita una nueva aprobación en el equipo "
     "principal."},
    // 54 CheckPairing
    {"Confira o pareamento e o perfil Open do computador principal.",
     "Check the pairing and Open profile of the main computer.",
     "Comprueba el emparejamiento y el perfil Open del equipo principal."},
    // 55 CannotConnect
    {"Não foi possível conectar. Confira a rede, o endereço do computador principal e a "
     "permissão do firewall.",
     "Could not connect. Check the network, main computer address and firewall permission.",
     "No se pudo conectar. Comprueba la red, la dirección del equipo principal y el permiso del "
     "firewall."},
    // 56 AudioUnavailable
    {"Não foi possível abrir o áudio. Confira o dispositivo de áudio padrão nos dois "
     "computadores.",
     "Could not open audio. Check the default audio device on both computers.",
     "No se pudo abrir el audio. Comprueba el dispositivo de audio predeterminado en ambos "
     "equipos."},
    // 57 DriveRemoved
    {"O pendrive foi removido ou substituído. Conecte a mesma unidade e abra o console "
     "novamente.",
     "The USB drive was removed or replaced. Connect the same drive and reopen the console.",
     "La unidad USB fue extraída o reemplazada. Conecta la misma unidad y abre la consola otra "
     "vez."},
    // 58 GenericFailure
    {"Não foi possível concluir. Confira a conexão e se o Mesh está atualizado; depois tente "
     "novamente.",
     "Could not complete the request. Check the connection and Mesh update, then try again.",
     "No se pudo completar la solicitud. Comprueba la conexión y la actualización de Mesh, e "
     "inténtalo de nuevo."},
    // 59 ConsoleVersionLabel
    {"Versão deste console:", "This console's version:", "Versión de esta consola:"},
    // 60 NeverUpdatesNotice
    {"O console do pendrive nunca se atualiza. Para mudar de versão, crie o pendrive novamente no "
     "computador que o preparou.",
     "The USB console never updates. To change version, create the drive again on the computer "
     "that made it.",
     "La consola USB nunca se actualiza. Para cambiar de versión, crea la unidad de nuevo en el "
     "equipo que la preparó."},
}};

// Pairs one exact error display text with the message shown for it; several texts may share a
// message.
struct ErrorRule {
  std::string_view error_text;
  PortableText message;
};

// Scanned front to back by portable_text_for_error_text, comparing whole texts with case counted,
// so "peer_offline" matches but "Peer_offline" and "peer_offline: timeout" do not. The size 14
// must equal the number of entries listed: an extra entry fails to compile, and a missing one
// leaves a default-built rule at the end. Neighbouring texts share a message, for example
// peer_revoked and invalid_token both give LinkRevoked.
constexpr std::array<ErrorRule, 14> kExactErrors{{
    {"usb_removed", PortableText::DriveRemoved},
    {"peer_revoked", PortableText::LinkRevoked},
    {"invalid_token", PortableText::LinkRevoked},
    {"peer_offline", PortableText::CannotConnect},
    {"mesh_unreachable", PortableText::CannotConnect},
    {"usb_required", PortableText::UsbRequired},
    {"portable_busy", PortableText::AlreadyBusy},
    {"portable_changed", PortableText::AlreadyBusy},
    {"mesh_not_ready", PortableText::CheckPairing},
    {"mesh_token_unavailable", PortableText::CheckPairing},
    {"portable_host_unavailable", PortableText::CheckPairing},
    {"portable_code_invalid", PortableText::CodeInvalid},
    {"portable_session_expired", PortableText::AccessExpired},
    {"portable_direction_denied", PortableText::DirectionDenied},
}};

// Tried only after every exact rule has failed, so it catches audio errors that have no rule of
// their own, for instance "audio_device" giving AudioUnavailable.
constexpr std::string_view kAudioPrefix = "audio_";

}  // namespace

// Turns the id into a row index, rejects rows past the table, then picks the language column with
// text_column. Each row holds its three views in pt-BR, en-US, es-ES order.
std::string_view portable_text(PortableText id, PortableLanguage language) {
  // The enum's underlying type is uint8_t, so a cast value can be anything up to 255, while only 0
  // to 60 have rows.
  const auto index = static_cast<std::size_t>(id);
  // An id outside the table, such as static_cast<PortableText>(61), gives an empty view instead of
  // reading past kTable.
  if (index >= kTable.size()) return {};
  return kTable[index][text_column(language)];
}

// Asks process_language() on each call; per the header, the first text lookup settles the
// language, and environment changes after that no longer matter.
std::string_view portable_text(PortableText id) { return portable_text(id, process_language()); }

// Builds the pattern "{name}" once, then copies text into out piece by piece, writing value in
// place of each match. With text "{device} is requesting access", name "device" and value "Desk
// console", the result is "Desk console is requesting access".
std::string substitute_placeholder(std::string_view text, std::string_view name,
                                   std::string_view value) {
  std::string pattern;
  // Two extra bytes for the braces around the name.
  pattern.reserve(name.size() + 2);
  pattern += '{';
  pattern += name;
  pattern += '}';

  std::string out;
  // The text length is only a starting size; out grows past it when value is longer than the
  // pattern.
  out.reserve(text.size());
  std::size_t pos = 0;
  // Each search starts at pos in the original text, never in out, so an inserted value is never
  // scanned again, and a value of "{device}" cannot cause an endless loop. With text "a{x}b{x}",
  // name "x" and value "1", the first round leaves "a1" and the second "a1b1".
  while (true) {
    const std::size_t hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    // Copies the stretch between the end of the previous match and this one; for a match at
    // position 0 it appends nothing.
    out.append(text, pos, hit - pos);
    out.append(value);
    // Skips the length of the pattern, not the length of the value, because pos indexes text.
    pos = hit + pattern.size();
  }
  // Appends whatever follows the last match, or the whole text when nothing matched.
  out.append(text, pos);
  return out;
}

// Does not check that id carries the placeholder `name`: an id without it returns its text
// unchanged, and an id outside the table gives an empty string.
std::string fill_placeholders(PortableText id, std::string_view name, std::string_view value,
                              PortableLanguage language) {
  return substitute_placeholder(portable_text(id, language), name, value);
}

// Resolves the process language first, which settles it if no lookup has done so yet.
std::string fill_placeholders(PortableText id, std::string_view name, std::string_view value) {
  return fill_placeholders(id, name, value, process_language());
}

// Exact rules win over the audio prefix, and the prefix wins over the fallback. For example,
// "mesh_unreachable" gives CannotConnect by its rule, "audio_start" gives AudioUnavailable by the
// prefix, and "portable_unknown" gives GenericFailure.
PortableText portable_text_for_error_text(std::string_view error_text) {
  for (const auto& rule : kExactErrors) {
    if (rule.error_text == error_text) return rule.message;
  }
  if (error_text.starts_with(kAudioPrefix)) return PortableText::AudioUnavailable;
  return PortableText::GenericFailure;
}

// Maps the error through its display() text, so the message depends on exactly the string
// display() produces.
std::string_view portable_message_for_error(const core::Error& error, PortableLanguage language) {
  return portable_text(portable_text_for_error_text(error.display()), language);
}

// Same mapping, with the text taken in the process language.
std::string_view portable_message_for_error(const core::Error& error) {
  return portable_message_for_error(error, process_language());
}

// Builds the error from the code's name, whose display text then meets kExactErrors; a name with
// no rule and no "audio_" prefix ends at GenericFailure.
core::Error error_code_text(core::mesh::MeshErrorCode code) {
  return core::Error::code(std::string(core::mesh::mesh_error_code_name(code)));
}

}  // namespace j4::portable
