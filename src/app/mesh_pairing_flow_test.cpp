// A pairing saved on the Mesh screen, end to end: the real mesh worker
// against the mesh service fake, an in-memory credential store, the window
// drawn headless.

#include <gtest/gtest.h>

#include "app/real_mesh_worker_test_support.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/store/store_test_support.hpp"
#include "peer/mesh_screen_view.hpp"

namespace j4::app {
namespace {

namespace mesh_text = peer::mesh_text;
using j4::testing::Reply;
using ui::ItemKind;

class MeshPairingFlowTest : public testing::RealMeshWorkerFixture {
 protected:
  std::string token() const {
    // The token is the prefix, the peer id, "_" and 43 'k' characters. The same string must turn
    // up in the sync request's header and in the credential store.
    return std::string(core::mesh::peer_token_prefix()) + "peer-1_" + std::string(43, 'k');
  }
};

TEST_F(MeshPairingFlowTest, APairingSavedOnTheMeshScreenSyncsResyncsAndIsRemoved) {
  // Every sync gets policy version 3 with two grants and audio:send as the degraded grant. Those
  // values are what the chips and the "continua permitido: áudio (enviar)" line are checked
  // against.
  mesh_.set_default_sync_reply(Reply::json(R"({
      "serverTime": "2024-03-09T07:05:00Z", "nextSyncInSeconds": 300,
      "policy": {"profile": "open", "policyVersion": 3, "expiresAt": "2024-03-09T08:05:00Z",
                 "grants": ["clipboard:send", "audio:send"]},
      "degraded": {"grants": ["audio:send"]}})"));
  open();
  show_mesh();
  // Waits for the worker's first status before the chip is checked; until then no status exists.
  ASSERT_TRUE(frames_until([&] { return app_->mesh_status() != nullptr; }));
  EXPECT_NE(ui_->find("não pareado", ItemKind::Chip), nullptr);

  // The URL ends in a slash, and the path checked below still starts with a single "/public".
  replace_field(mesh_text::kUrlField, mesh_.base_url() + "/");
  replace_field(mesh_text::kPeerIdField, "peer-1");
  replace_field(mesh_text::kLabelField, "Desk");
  replace_field(mesh_text::kSpaceField, "Home");
  replace_field(mesh_text::kCredentialField, token());
  ASSERT_TRUE(ui_->click(mesh_text::kOpenOption));
  ASSERT_TRUE(ui_->click(mesh_text::kActiveCheckbox));
  ASSERT_TRUE(ui_->click(mesh_text::kSaveButton));
  EXPECT_TRUE(ui_->shows_text("Pareamento da malha enviado ao serviço."));
  // After the save the credential is no longer in the form; it lives only in the store, as checked
  // below.
  EXPECT_TRUE(app_->mesh_form().credential.empty());

  // The save's round brings the policy and its grants.
  ASSERT_TRUE(frames_until([&] {
    const auto* status = app_->mesh_status();
    return status != nullptr && status->policy.has_value();
  }));
  EXPECT_NE(ui_->find("pareado e ativo", ItemKind::Chip), nullptr);
  EXPECT_TRUE(ui_->shows_text("Política v3 — vence em "));
  EXPECT_TRUE(ui_->shows_text("Quando vencer, continua permitido: áudio (enviar)"));
  // The clipboard is granted for sending only, so its row reads send yes, receive no.
  EXPECT_EQ(chips_beside("área de transferência"),
            (std::vector<std::string>{"enviar sim", "receber não"}));
  EXPECT_EQ(chips_beside("áudio"), (std::vector<std::string>{"enviar sim", "receber não"}));
  const auto requests = mesh_.sync_requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/public/v1/mesh/sync/peer-1");
  EXPECT_EQ(requests.back().header("x-j4-peer-token"), token());
  EXPECT_EQ(mesh_.sync_bodies().back()["state"], "foreground");
  EXPECT_EQ(secrets_.store->secret("mesh-token:peer-1"), token());

  // "Sincronizar agora" runs another round, which the next status shows.
  const std::size_t before = mesh_.sync_count();
  const auto synced_at = app_->mesh_status();
  ASSERT_TRUE(ui_->click(mesh_text::kSyncButton));
  ASSERT_TRUE(frames_until(
      [&] { return mesh_.sync_count() > before && app_->mesh_status() != synced_at; }));
  // The second round sends the policy version it learned from the first reply.
  EXPECT_EQ(mesh_.sync_bodies().back()["knownPolicyVersion"], 3);

  // "Remover par" clears the rows and the credential entries.
  ASSERT_TRUE(ui_->click(mesh_text::kRemoveButton));
  EXPECT_TRUE(ui_->shows_text("Par removido desta máquina."));
  ASSERT_TRUE(frames_until([&] {
    const auto* status = app_->mesh_status();
    return status != nullptr && !status->peer.paired;
  }));
  EXPECT_NE(ui_->find("não pareado", ItemKind::Chip), nullptr);
  EXPECT_TRUE(ui_->shows_text("Sem política — nada é permitido."));
  // Removing the peer empties the credential store and, once the database is reopened, both mesh
  // tables.
  EXPECT_TRUE(secrets_.store->entries().empty());
  auto store = core::store::open_local_store(database());
  ASSERT_TRUE(store);
  EXPECT_EQ(core::store::testing::query_text(store->connection(),
                                             "SELECT CAST(COUNT(*) AS TEXT) FROM mesh_peer"),
            "0");
  EXPECT_EQ(core::store::testing::query_text(store->connection(),
                                             "SELECT CAST(COUNT(*) AS TEXT) FROM mesh_grants"),
            "0");
  EXPECT_TRUE(app_->mesh_form().peer_id.empty());
}

}  // namespace
}  // namespace j4::app
