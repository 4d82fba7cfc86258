/*
 * Turns bridge failure codes, worker problems and command notices into Portuguese status text with
 * a tone. relay_error_text and the private problem_text each switch over their enum.
 * relay_notice_line visits the notice variant, reusing relay_error_text for failures and
 * problem_text for problems, and appends the HTTP status when a failure carries one.
 */
#include "relay/relay_notice.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "core/util/always_false.hpp"

namespace j4::relay {
namespace {

using core::Tone;

std::string_view problem_text(RelayProblem problem) {
  switch (problem) {
    case RelayProblem::EmptyCode:
      return "Cole o código de pareamento gerado no console do Relay.";
    case RelayProblem::CodeRejected:
      return "Código de pareamento inválido, vencido ou de outro ambiente. Gere outro no console "
             "do Relay.";
    case RelayProblem::CredentialNotStored:
      return "Não foi possível guardar a credencial no cofre do sistema.";
    case RelayProblem::CredentialNotRemoved:
      return "Não foi possível remover a credencial do cofre do sistema.";
    case RelayProblem::SettingsNotSaved:
      return "Não foi possível salvar a configuração da ponte.";
    // The last enumerator breaks out, so it shares its text with any value outside the enum.
    case RelayProblem::DaemonNotStarted:
      break;
  }
  return "Não foi possível iniciar a ponte neste processo.";
}

}  // namespace

std::string_view relay_error_text(RelayErrorCode code) {
  switch (code) {
    case RelayErrorCode::OllamaUnreachable:
      return "Não foi possível conectar ao Ollama desta máquina. Confira se ele está rodando.";
    case RelayErrorCode::OllamaTimeout:
      return "O Ollama conectou, mas não respondeu a tempo.";
    case RelayErrorCode::ModelNotFound:
      return "O modelo pedido não está instalado no Ollama desta máquina.";
    case RelayErrorCode::OllamaError:
      return "O Ollama recusou o pedido com um erro.";
    case RelayErrorCode::OllamaBadResponse:
      return "O Ollama respondeu algo que não dá para usar.";
    case RelayErrorCode::ResultRejected:
      return "O Relay recusou ou perdeu o resultado de um trabalho.";
    case RelayErrorCode::BridgeError:
      return "A ponte falhou num trabalho e o devolveu ao Relay, que segue sem ela.";
    case RelayErrorCode::OllamaUrlNotLoopback:
      return "O Space pediu um Ollama fora desta máquina. Por segurança o pedido foi ignorado e o "
             "Ollama local está em uso — para usar outro endereço, fixe-o você mesmo abaixo.";
    case RelayErrorCode::Unauthorized:
      return "O Relay não reconhece esta ponte: ela foi apagada no console ou é de outro "
             "ambiente.";
    case RelayErrorCode::RelayUnreachable:
      return "Não foi possível alcançar o Relay. Confira a conexão.";
    // RelayError breaks out to the shared fallback, which any value outside the enum also reaches.
    case RelayErrorCode::RelayError:
      break;
  }
  return "O Relay respondeu com um erro.";
}

NoticeLine relay_notice_line(const RelayNotice& notice) {
  return std::visit(
      [](const auto& n) -> NoticeLine {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, relay_notice::Failed>) {
          std::string text(relay_error_text(n.code));
          // For example, Failed{RelayError, 500} gives "O Relay respondeu com um erro. (HTTP
          // 500)"; with no status the suffix is left off.
          if (n.status) text += fmt::format(" (HTTP {})", *n.status);
          return {Tone::Danger, std::move(text)};
        } else if constexpr (std::is_same_v<N, relay_notice::Problem>) {
          return {Tone::Danger, std::string(problem_text(n.problem))};
        } else if constexpr (std::is_same_v<N, relay_notice::Paired>) {
          // Only a pairing whose Ollama answered is a success; otherwise the line is a warning.
          if (n.ollama_answered) return {Tone::Success, "Máquina pareada ao Relay."};
          return {Tone::Warning,
                  "Máquina pareada, mas o Ollama não respondeu — confira se ele está rodando."};
        } else if constexpr (std::is_same_v<N, relay_notice::Unpaired>) {
          return {Tone::Success,
                  "Ponte removida desta máquina. Para revogá-la de vez, apague-a no console do "
                  "Relay."};
        } else if constexpr (std::is_same_v<N, relay_notice::ConfigSaved>) {
          return {Tone::Success, "Configuração da ponte salva."};
        } else {
          // Any RelayNotice alternative added without a branch here makes this fail to compile.
          static_assert(core::kAlwaysFalse<N>, "unhandled alternative");
        }
      },
      notice);
}

}  // namespace j4::relay
