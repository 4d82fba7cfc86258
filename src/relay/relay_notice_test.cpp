/*
 * Pins the exact tone and text of every notice shape and of every RelayErrorCode. Any wording
 * change in the notice texts has to be repeated here.
 */
#include "relay/relay_notice.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

using core::Tone;
using namespace relay_notice;

// One case per RelayProblem, both values of Paired, and a Failed case with and without a status.
TEST(RelayNoticeTest, EachNoticeHasItsToneAndText) {
  const struct {
    RelayNotice notice;
    Tone tone;
    const char* text;
  } cases[] = {
      {Failed{RelayErrorCode::RelayUnreachable, std::nullopt}, Tone::Danger,
       "Não foi possível alcançar o Relay. Confira a conexão."},
      {Failed{RelayErrorCode::RelayError, 500}, Tone::Danger,
       "O Relay respondeu com um erro. (HTTP 500)"},
      {Problem{RelayProblem::EmptyCode}, Tone::Danger,
       "Cole o código de pareamento gerado no console do Relay."},
      {Problem{RelayProblem::CodeRejected}, Tone::Danger,
       "Código de pareamento inválido, vencido ou de outro ambiente. Gere outro no console do "
       "Relay."},
      {Problem{RelayProblem::CredentialNotStored}, Tone::Danger,
       "Não foi possível guardar a credencial no cofre do sistema."},
      {Problem{RelayProblem::CredentialNotRemoved}, Tone::Danger,
       "Não foi possível remover a credencial do cofre do sistema."},
      {Problem{RelayProblem::SettingsNotSaved}, Tone::Danger,
       "Não foi possível salvar a configuração da ponte."},
      {Problem{RelayProblem::DaemonNotStarted}, Tone::Danger,
       "Não foi possível iniciar a ponte neste processo."},
      {Paired{true}, Tone::Success, "Máquina pareada ao Relay."},
      {Paired{false}, Tone::Warning,
       "Máquina pareada, mas o Ollama não respondeu — confira se ele está rodando."},
      {Unpaired{}, Tone::Success,
       "Ponte removida desta máquina. Para revogá-la de vez, apague-a no console do Relay."},
      {ConfigSaved{}, Tone::Success, "Configuração da ponte salva."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relay_notice_line(c.notice), (NoticeLine{c.tone, c.text}));
  }
}

// Every enumerator is listed, so a change to any code's text fails this test.
TEST(RelayNoticeTest, EveryErrorCodeHasItsOwnText) {
  const struct {
    RelayErrorCode code;
    const char* text;
  } cases[] = {
      {RelayErrorCode::OllamaUnreachable,
       "Não foi possível conectar ao Ollama desta máquina. Confira se ele está rodando."},
      {RelayErrorCode::OllamaTimeout, "O Ollama conectou, mas não respondeu a tempo."},
      {RelayErrorCode::ModelNotFound,
       "O modelo pedido não está instalado no Ollama desta máquina."},
      {RelayErrorCode::OllamaError, "O Ollama recusou o pedido com um erro."},
      {RelayErrorCode::OllamaBadResponse, "O Ollama respondeu algo que não dá para usar."},
      {RelayErrorCode::ResultRejected, "O Relay recusou ou perdeu o resultado de um trabalho."},
      {RelayErrorCode::BridgeError,
       "A ponte falhou num trabalho e o devolveu ao Relay, que segue sem ela."},
      {RelayErrorCode::OllamaUrlNotLoopback,
       "O Space pediu um Ollama fora desta máquina. Por segurança o pedido foi ignorado e o "
       "Ollama local está em uso — para usar outro endereço, fixe-o você mesmo abaixo."},
      {RelayErrorCode::Unauthorized,
       "O Relay não reconhece esta ponte: ela foi apagada no console ou é de outro ambiente."},
      {RelayErrorCode::RelayUnreachable, "Não foi possível alcançar o Relay. Confira a conexão."},
      {RelayErrorCode::RelayError, "O Relay respondeu com um erro."},
  };
  // Compares the returned string_view's characters against each literal.
  for (const auto& c : cases) EXPECT_EQ(relay_error_text(c.code), c.text);
}

}  // namespace
}  // namespace j4::relay
