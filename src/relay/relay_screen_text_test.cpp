#include "relay/relay_screen_text.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/util/local_time.hpp"
#include "testing/scoped_env.hpp"

namespace j4::relay {
namespace {

using Kind = ConditionLine::Kind;

TEST(RelayScreenTextTest, Labels) {
  EXPECT_EQ(ollama_source_label(OllamaSource::Pinned), "fixado por você");
  EXPECT_EQ(ollama_source_label(OllamaSource::Synced), "definido pelo Space");
  EXPECT_EQ(ollama_source_label(OllamaSource::Default), "padrão local");
  EXPECT_EQ(ollama_source_label(OllamaSource::RejectedSynced),
            "padrão local (o endereço do Space foi recusado)");
  EXPECT_EQ(job_kind_label("complete"), "texto");
  EXPECT_EQ(job_kind_label("embed"), "embeddings");
  EXPECT_EQ(job_kind_label("rerank"), "rerank");
  EXPECT_EQ(job_kind_label(""), "");
}

TEST(RelayScreenTextTest, SizesAndHosts) {
  EXPECT_EQ(model_size_text(4'661'224'676), "4.7 GB");
  EXPECT_EQ(model_size_text(0), "0.0 GB");
  EXPECT_EQ(model_size_text(49'999'999), "0.0 GB");
  EXPECT_EQ(model_size_text(50'000'001), "0.1 GB");
  EXPECT_EQ(relay_host_text("https://user:pw@AI-Relay-API.Example.test:8443/x"),
            "ai-relay-api.example.test");
  EXPECT_EQ(relay_host_text("relay.example.test"), "relay.example.test");
  EXPECT_EQ(relay_host_text("ftp://relay"), "ftp://relay");
}

class ConditionLinesTest : public ::testing::Test {
 protected:
  testing::ScopedEnv env_ = [] {
    testing::ScopedEnv env;
    env.set("TZ", "UTC");
    return env;
  }();
  ConditionLinesTest() { tzset(); }
  ~ConditionLinesTest() override { tzset(); }
};

TEST_F(ConditionLinesTest, NothingForABridgeThatIsNotPaired) {
  RelayUiState state;
  state.bridge.relay_url = "https://relay.test";
  EXPECT_TRUE(relay_condition_lines(state).empty());
}

TEST_F(ConditionLinesTest, APairedBridgeWithoutADaemonNamesTheRelayAndTheBridge) {
  RelayUiState state;
  state.bridge.paired = true;
  state.bridge.relay_url = "not an address";
  state.bridge.bridge_name = "Mesa da sala";
  EXPECT_EQ(relay_condition_lines(state),
            (std::vector<ConditionLine>{{Kind::Small, "Relay: not an address"},
                                        {Kind::Small, "Ponte no console: Mesa da sala"}}));
  state.bridge.bridge_name = "";
  EXPECT_EQ(relay_condition_lines(state).size(), 1u);
}

TEST_F(ConditionLinesTest, ARunningDaemonShowsItsFacts) {
  RelayUiState state;
  state.bridge.paired = true;
  state.bridge.relay_url = "https://stored.test";
  RelayStatus status;
  status.relay_url = "https://relay.test/base";
  status.ollama_url = "http://localhost:11434";
  status.ollama_source = OllamaSource::RejectedSynced;
  status.rejected_synced_url = "http://10.0.0.5:11434";
  status.ollama_reachable = OllamaReachable::No;
  status.last_heartbeat_ok_ms = 0;  // 01/01 00:00 in UTC
  status.jobs_done = 3;
  status.jobs_failed = 1;
  status.current_job = CurrentJob{"j2", "embed", "nomic", 5};
  status.last_job = LastJob{"j1", "complete", "llama3", 1234, RelayErrorCode::ModelNotFound};
  status.last_error = RelayErrorCode::ModelNotFound;
  status.last_failure_ms = 60'000;
  state.status = status;
  EXPECT_EQ(
      relay_condition_lines(state),
      (std::vector<ConditionLine>{
          {Kind::Small, "Relay: relay.test"},
          {Kind::Small,
           "Ollama: http://localhost:11434 — padrão local (o endereço do Space foi recusado)"},
          {Kind::WarningCard,
           "O Space pediu um Ollama fora desta máquina. Por segurança o pedido foi ignorado e o "
           "Ollama local está em uso — para usar outro endereço, fixe-o você mesmo abaixo.\n"
           "Pedido pelo Space: http://10.0.0.5:11434"},
          {Kind::WarningCard,
           "Não foi possível conectar ao Ollama desta máquina. Confira se ele está rodando."},
          {Kind::Small, "Última batida aceita: " + core::format_local_time(0)},
          {Kind::Small, "Trabalhos: 3 entregues · 1 com falha"},
          {Kind::Small, "Rodando agora: embeddings · nomic"},
          {Kind::Small,
           "Último trabalho: texto · llama3 · 1234 ms — O modelo pedido não está instalado no "
           "Ollama desta máquina."},
          {Kind::Small, "Último problema (" + core::format_local_time(60'000) +
                            "): O modelo pedido não está instalado no Ollama desta máquina."},
      }));
  EXPECT_EQ(core::format_local_time(0), "01/01 00:00");
}

TEST_F(ConditionLinesTest, AFreshDaemonHasNoHeartbeatYetAndADeliveredJob) {
  RelayUiState state;
  state.bridge.paired = true;
  RelayStatus status;
  status.ollama_url = "http://127.0.0.1:9";
  status.ollama_source = OllamaSource::Pinned;
  status.last_job = LastJob{"j1", "complete", "llama3", 20, std::nullopt};
  status.last_error = RelayErrorCode::RelayError;  // without a time: not shown
  state.status = status;
  EXPECT_EQ(relay_condition_lines(state),
            (std::vector<ConditionLine>{
                {Kind::Small, "Relay: "},
                {Kind::Small, "Ollama: http://127.0.0.1:9 — fixado por você"},
                {Kind::Small, "Nenhuma batida aceita ainda."},
                {Kind::Small, "Trabalhos: 0 entregues · 0 com falha"},
                {Kind::Small, "Último trabalho: texto · llama3 · 20 ms — entregue"},
            }));
}

TEST_F(ConditionLinesTest, APinnedAddressIsShownWithoutItsPassword) {
  RelayUiState state;
  state.bridge.paired = true;
  RelayStatus status;
  status.ollama_url = "http://user:secret@127.0.0.1:23101";
  status.ollama_source = OllamaSource::Pinned;
  state.status = status;
  EXPECT_EQ(relay_condition_lines(state).at(1),
            (ConditionLine{Kind::Small, "Ollama: http://127.0.0.1:23101 — fixado por você"}));
  state.status->ollama_url = "http://user:pa/ss@127.0.0.1:23101";
  EXPECT_EQ(relay_condition_lines(state).at(1),
            (ConditionLine{Kind::Small, "Ollama: http://127.0.0.1:23101 — fixado por você"}));
}

TEST(RelayModelRowsTest, NamesWithTheirSizeWhenKnown) {
  RelayStatus status;
  status.installed_models = {{"llama3:8b", ModelStatus::Ready, 4'661'224'676},
                             {"tiny", ModelStatus::Ready, std::nullopt}};
  EXPECT_EQ(relay_model_rows(status),
            (std::vector<ModelRow>{{"llama3:8b", "4.7 GB"}, {"tiny", std::nullopt}}));
}

}  // namespace
}  // namespace j4::relay
