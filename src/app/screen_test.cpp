#include "app/screen.hpp"

#include <gtest/gtest.h>

#include "app/central_panel_plan.hpp"
#include "app/log/log_recorder_test_support.hpp"
#include "app/screen_bodies.hpp"
#include "app/status_line.hpp"
#include "app/ui_text.hpp"
#include "portable/portable_text.hpp"
#include "release/service_url.hpp"

namespace j4::app {
namespace {

using portable::PortableLanguage;
using ui::Tone;
namespace pb = panel_block;

TEST(Screens, NavigationRules) {
  const struct {
    Screen screen;
    std::string_view label;
    core::mesh_worker::MeshLinkState link;
    bool status_line;
  } cases[] = {
      {Screen::Account, ui_text(UiTextKey::NavAccount),
       core::mesh_worker::MeshLinkState::Background, false},
      {Screen::Notifications, ui_text(UiTextKey::NavNotifications),
       core::mesh_worker::MeshLinkState::Background, true},
      {Screen::Deliveries, ui_text(UiTextKey::NavDeliveries),
       core::mesh_worker::MeshLinkState::Background, true},
      {Screen::Mesh, ui_text(UiTextKey::NavMesh), core::mesh_worker::MeshLinkState::Foreground,
       true},
      {Screen::AiRelay, "AI Relay", core::mesh_worker::MeshLinkState::Background, true},
      {Screen::System, ui_text(UiTextKey::NavSystem), core::mesh_worker::MeshLinkState::Background,
       true},
      {Screen::Portable, portable::portable_text(portable::PortableText::TabName),
       core::mesh_worker::MeshLinkState::Background, false},
  };
  ASSERT_EQ(std::size(cases), kScreens.size());
  for (std::size_t i = 0; i < kScreens.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(static_cast<int>(c.screen));
    EXPECT_EQ(kScreens[i], c.screen);
    EXPECT_EQ(static_cast<std::size_t>(c.screen), i);
    EXPECT_EQ(nav_label(c.screen), c.label);
    EXPECT_FALSE(nav_label(c.screen).empty());
    EXPECT_EQ(link_state_for(c.screen), c.link);
    EXPECT_EQ(shows_status_line(c.screen), c.status_line);
  }
  EXPECT_EQ(core::mesh_worker::mesh_link_state_text(core::mesh_worker::MeshLinkState::Foreground),
            "foreground");
  EXPECT_EQ(core::mesh_worker::mesh_link_state_text(core::mesh_worker::MeshLinkState::Linked),
            "linked");
  EXPECT_EQ(core::mesh_worker::mesh_link_state_text(core::mesh_worker::MeshLinkState::Background),
            "background");
}

TEST(CentralPanel, EachScreenDrawsItsBlocksInOrder) {
  const PanelFacts nothing{};
  const PanelFacts everything{true, true, true, true};
  const pb::Header captured{
      "Notificações capturadas",
      "O que este computador leu. A cópia local existe mesmo sem pareamento."};
  const pb::Header deliveries{
      "Envios recentes",
      "Toda tentativa vira uma linha: enviada, falhada ou não enviada — com o motivo."};
  const struct {
    Screen screen;
    PanelFacts facts;
    std::vector<PanelBlock> blocks;
  } cases[] = {
      {Screen::Account, nothing, {pb::Body{ScreenBody::Account, false}}},
      {Screen::Account, everything, {pb::Body{ScreenBody::Account, false}}},
      {Screen::Notifications,
       nothing,
       {pb::StatusLine{}, captured, pb::Card{Tone::Neutral, "Nada capturado ainda."}}},
      {Screen::Notifications,
       PanelFacts{true, false, false, false},
       {pb::StatusLine{}, captured, pb::Body{ScreenBody::NotificationList, true}}},
      {Screen::Deliveries,
       PanelFacts{true, false, false, false},
       {pb::StatusLine{}, deliveries,
        pb::Card{Tone::Neutral, "Nenhuma tentativa de envio ainda."}}},
      {Screen::Deliveries,
       PanelFacts{false, true, false, false},
       {pb::StatusLine{}, deliveries, pb::Body{ScreenBody::DeliveryList, true}}},
      {Screen::Mesh,
       PanelFacts{false, false, false, true},
       {pb::StatusLine{}, pb::Header{"J4 Mesh", "Malha entre os aparelhos do dono."},
        pb::Card{Tone::Warning, "O laço da malha não está rodando neste processo."}}},
      {Screen::Mesh,
       PanelFacts{false, false, true, false},
       {pb::StatusLine{}, pb::Body{ScreenBody::MeshStatusView, true}}},
      {Screen::AiRelay,
       PanelFacts{false, false, true, false},
       {pb::StatusLine{}, pb::Header{"J4 AI Relay", std::nullopt},
        pb::Card{Tone::Warning, "O laço da ponte não está rodando neste processo."}}},
      {Screen::AiRelay,
       PanelFacts{false, false, false, true},
       {pb::StatusLine{}, pb::Body{ScreenBody::RelayStateView, true}}},
      {Screen::System,
       nothing,
       {pb::StatusLine{}, pb::Diagnostics{}, pb::Separator{},
        pb::Body{ScreenBody::SystemSections, true}}},
      {Screen::Portable, everything, {pb::Body{ScreenBody::PortableTab, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.screen));
    EXPECT_EQ(central_panel_blocks(c.screen, c.facts), c.blocks);
  }
}

TEST(PortableTab, HostsOnlyForAnActivePairedOpenPeer) {
  EXPECT_FALSE(portable_host_ready(nullptr));
  const struct {
    bool active, paired;
    core::mesh::IsolationProfile profile;
    bool ready;
  } cases[] = {
      {true, true, core::mesh::IsolationProfile::Open, true},
      {false, true, core::mesh::IsolationProfile::Open, false},
      {true, false, core::mesh::IsolationProfile::Open, false},
      {true, true, core::mesh::IsolationProfile::CaptureOnly, false},
      {true, true, core::mesh::IsolationProfile::RemoteConsole, false},
  };
  for (const auto& c : cases) {
    core::mesh_worker::MeshStatus status;
    status.peer.active = c.active;
    status.peer.paired = c.paired;
    status.peer.profile = c.profile;
    EXPECT_EQ(portable_host_ready(&status), c.ready);
  }
}

TEST(StatusLine, SetClearAndReportFailure) {
  testing::RecordingLogger logger;
  StatusLine line;
  EXPECT_FALSE(line.text);

  set_status(line, Tone::Success, "Par removido desta máquina.");
  EXPECT_EQ(line.tone, Tone::Success);
  EXPECT_EQ(line.text, "Par removido desta máquina.");

  clear_status(line);
  EXPECT_FALSE(line.text);
  EXPECT_EQ(line.tone, Tone::Success);

  const auto error = core::Error::message("disk I/O error").with_context("reading row 3");
  report_failure(line, "não foi possível ler os envios", error);
  EXPECT_EQ(line.tone, Tone::Danger);
  EXPECT_EQ(line.text, "não foi possível ler os envios.");
  EXPECT_EQ(
      logger.messages(log::Level::Error, "j4_workspace_suite::app"),
      std::vector<std::string>{"não foi possível ler os envios: reading row 3: disk I/O error"});
}

TEST(DefaultServiceUrl, BlankTextGivesTheServiceAddressOtherTextStaysAsTyped) {
  const struct {
    std::string_view text;
    release::Service service;
    std::string expected;
  } cases[] = {
      {"", release::Service::Mesh, release::service_api_base(release::Service::Mesh)},
      {" \t\u00a0 ", release::Service::Orvo, release::service_api_base(release::Service::Orvo)},
      {"\u3000", release::Service::AiRelay, release::service_api_base(release::Service::AiRelay)},
      {" https://mesh.test ", release::Service::Mesh, " https://mesh.test "},
      {"x", release::Service::Orvo, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(release::default_service_url(c.text, c.service), c.expected);
  }
}

}  // namespace
}  // namespace j4::app
