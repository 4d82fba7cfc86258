/*
 * Maps each UI text key and language to a fixed string literal in a constexpr table of 37 rows,
 * one per UiTextKey, with three columns in the order pt-BR, en-US, es-ES. The two-argument ui_text
 * does the lookup: the key's numeric value picks the row and text_column picks the column from the
 * language. The one-argument form fills in the process language and passes it on. Every cell is a
 * string literal, so each returned view points into static storage that outlives any caller and
 * has a NUL just past its last character.
 */
#include "app/ui_text.hpp"

#include <array>

namespace j4::app {
namespace {

using portable::PortableLanguage;
using Texts = std::array<std::string_view, portable::kPortableLanguageCount>;

// Indexed by key, then by language (pt-BR, en-US, es-ES).
constexpr std::array<Texts, kUiTextKeyCount> kTable{{
    // 0 NavAccount
    {"Conta", "Account", "Cuenta"},
    // 1 NavNotifications
    {"Notificações", "Notifications", "Notificaciones"},
    // 2 NavDeliveries
    {"Envios", "Deliveries", "Envíos"},
    // 3 NavMesh
    {"Malha", "Mesh", "Malla"},
    // 4 NavSystem
    {"Sistema", "System", "Sistema"},
    // 5 WelcomeTitle
    {"Bem-vindo ao Z4 Odozeride", "Welcome to Z4 Odozeride", "Bienvenido a Z4 Odozeride"},
    // 6 SignInIntro
    {"Entre pelo navegador para vincular este computador à sua conta.",
     "Sign in through your browser to link this computer to your account.",
     "Inicia sesión en tu navegador para vincular este equipo a tu cuenta."},
    // 7 SignInButton
    {"Entrar com minha conta J4", "Sign in with my J4 account", "Entrar con mi cuenta J4"},
    // 8 SignInFailed
    {"Não foi possível concluir. Verifique a conexão, feche outra instância do app e tente "
     "novamente. Se persistir, exporte o diagnóstico.",
     "Could not complete. Check your connection, close any other app instance and retry. If it "
     "persists, export diagnostics.",
     "No se pudo completar. Comprueba la conexión, cierra otra instancia e inténtalo de nuevo. Si "
     "persiste, exporta el diagnóstico."},
    // 9 SignInPending
    {"Conclua o login no navegador. Esta tentativa expira em três minutos.",
     "Complete sign-in in your browser. This attempt expires in three minutes.",
     "Completa el inicio de sesión en el navegador. Este intento caduca en tres minutos."},
    // 10 CallbackReceived
    {"Login recebido. Volte ao aplicativo J4 para escolher o Space e concluir.",
     "Sign-in received. Return to the J4 app to choose a Space and finish.",
     "Inicio de sesión recibido. Vuelve a J4 para elegir un Space y terminar."},
    // 11 CallbackInvalid
    {"Retorno de login inválido. Volte ao aplicativo e tente novamente.",
     "Invalid sign-in callback. Return to the app and retry.",
     "Respuesta de inicio de sesión no válida. Vuelve a la aplicación e inténtalo de nuevo."},
    // 12 Cancel
    {"Cancelar", "Cancel", "Cancelar"},
    // 13 TryAgain
    {"Tentar novamente", "Try again", "Reintentar"},
    // 14 SavingCredentials
    {"Salvando no cofre deste computador...", "Saving to this computer's credential store...",
     "Guardando en el almacén de credenciales de este equipo..."},
    // 15 ChooseSpaceHeading
    {"Escolha o Space deste computador", "Choose this computer's Space",
     "Elige el Space de este equipo"},
    // 16 NoEligibleSpace
    {"Sua conta precisa de um Space com permissão de membro, administrador ou proprietário. "
     "Configure isso na sua conta e entre novamente.",
     "Your account needs a Space with member, admin or owner permission. Set it up in your "
     "account and sign in again.",
     "Tu cuenta necesita un Space con permiso de miembro, administrador o propietario. "
     "Configúralo en tu cuenta e inicia sesión de nuevo."},
    // 17 ComputerNameLabel
    {"Nome deste computador", "This computer's name", "Nombre de este equipo"},
    // 18 LinkWithoutSharingNotice
    {"O vínculo começa sem permissões de compartilhamento. Áudio e acesso portátil só começam "
     "quando você autorizar.",
     "Linking starts without sharing permissions. Audio and portable access start only when you "
     "authorize them.",
     "La vinculación comienza sin permisos para compartir. El audio y el acceso portátil "
     "requieren tu autorización."},
    // 19 LinkComputerButton
    {"Vincular este computador", "Link this computer", "Vincular este equipo"},
    // 20 SignInOtherAccount
    {"Entrar com outra conta", "Sign in with another account", "Entrar con otra cuenta"},
    // 21 LinkedNotice
    {"Este computador está vinculado. As permissões ficam na sua conta, em Dispositivos.",
     "This computer is linked. Manage permissions in your account under Devices.",
     "Este equipo está vinculado. Gestiona los permisos en tu cuenta, en Dispositivos."},
    // 22 UnlinkButton
    {"Desvincular deste computador", "Unlink from this computer", "Desvincular de este equipo"},
    // 23 DiagnosticsHeading
    {"Diagnóstico", "Diagnostics", "Diagnóstico"},
    // 24 UpdateNotice
    {"Há uma versão mais nova publicada. Baixe e instale por cima — o instalador pede para "
     "fechar o app antes.",
     "A newer version is published. Download and install over this one — the installer asks you "
     "to close the app first.",
     "Hay una versión más reciente publicada. Descárgala e instálala encima — el instalador pide "
     "cerrar la aplicación antes."},
    // 25 DiagnosticsNote
    {"Logs locais limitados a 1 MiB. Não incluem credenciais nem conteúdo de áudio ou "
     "notificações. Exporte e compartilhe o arquivo se precisar de suporte.",
     "Local logs are limited to 1 MiB. They contain no credentials, audio or notification "
     "content. Export and share the file if you need support.",
     "Los registros locales se limitan a 1 MiB. No incluyen credenciales ni contenido de audio o "
     "notificaciones. Exporta y comparte el archivo si necesitas soporte."},
    // 26 OpenLogsFolder
    {"Abrir pasta de logs", "Open logs folder", "Abrir carpeta de registros"},
    // 27 ExportDiagnostics
    {"Exportar diagnóstico", "Export diagnostics", "Exportar diagnóstico"},
    // 28 DiagnosticsExported
    {"Diagnóstico exportado.", "Diagnostics exported.", "Diagnóstico exportado."},
    // 29 LogsInaccessible
    {"Não foi possível acessar os logs. Verifique o espaço livre e as permissões da pasta do "
     "aplicativo.",
     "Could not access logs. Check free space and app folder permissions.",
     "No se pudo acceder a los registros. Comprueba el espacio libre y los permisos de la "
     "carpeta."},
    // 30 AboutHeading
    {"Sobre esta instalação", "About this installation", "Acerca de esta instalación"},
    // 31 InstalledVersionLabel
    {"Versão instalada:", "Installed version:", "Versión instalada:"},
    // 32 PublishedNewerLabel
    {"Publicada, mais nova:", "Published, newer:", "Publicada, más reciente:"},
    // 33 PublishedSameLabel
    {"Publicada, a mesma — esta instalação está atualizada:",
     "Published, the same one — this install is current:",
     "Publicada, la misma — esta instalación está al día:"},
    // 34 PublishedUnknown
    {"Não foi possível consultar a versão publicada: sem rede, ou esta é uma compilação local.",
     "Could not check the published version: no network, or this is a local build.",
     "No se pudo consultar la versión publicada: sin red, o es una compilación local."},
    // 35 NeverUpdatesNotice
    {"O aplicativo não se atualiza sozinho. Ele só avisa; a instalação é sua, pelo site, por "
     "cima desta.",
     "The app never updates itself. It only tells you; installing over this one, from the site, "
     "is up to you.",
     "La aplicación no se actualiza sola. Solo avisa; instalar encima de esta, desde el sitio, "
     "depende de ti."},
    // 36 StartupFailed
    {"Não foi possível abrir o J4. Consulte a pasta logs no diretório de dados do aplicativo ou "
     "reinstale o aplicativo.",
     "J4 could not start. Check the logs folder in the app data directory or reinstall the app.",
     "No se pudo iniciar J4. Consulta la carpeta logs en el directorio de datos o reinstala la "
     "aplicación."},
}};

}  // namespace

// Lookup is a plain double index with no search. For example, NavDeliveries has value 2, so row 2
// is {"Envios", "Deliveries", "Envíos"}, and EsEs, the third column, yields "Envíos". Row order in
// kTable must follow the enum's numbers exactly; a row out of place would silently give another
// key's text in all three languages.
std::string_view ui_text(UiTextKey key, PortableLanguage language) {
  // The enum's underlying type is std::uint8_t, so any value cast into UiTextKey, including ones
  // past StartupFailed (36), reaches this index as 0..255.
  const auto index = static_cast<std::size_t>(key);
  // Keys from 37 upward have no row; instead of reading past the array, they get a
  // default-constructed, empty view, which the tests check for key 37.
  if (index >= kTable.size()) return {};
  // text_column turns the language into a column; by the header's rule, languages other than pt-BR
  // and es-ES fall to English, and the tests check this for every key with the language value 3.
  // The table is sized by kUiTextKeyCount, so a key counted there without a row here would leave
  // that row value-initialized to empty views, which EveryKeyHasThreeCleanTexts rejects.
  return kTable[index][text_column(language)];
}

// The language comes from portable::process_language() on each call, but the tests show it does
// not follow later locale changes: check_portuguese_process switches LC_ALL from pt_BR to en_US
// after a first lookup and still reads "Conta" for NavAccount.
std::string_view ui_text(UiTextKey key) { return ui_text(key, portable::process_language()); }

}  // namespace j4::app
