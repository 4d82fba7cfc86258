/*
 * Tests the pairing check case by case against padded ids, blank and malformed credentials, and
 * various held ids. It also checks each refusal's code and status text. It then drives
 * take_mesh_enrollment on a pairing form: a refused save must leave the form as typed, and an
 * accepted one empties the credential.
 */
#include "peer/pairing_credential.hpp"

#include <gtest/gtest.h>

#include <string>

#include "peer/mesh_pairing_form.hpp"
#include "testing/peer_credential.hpp"

namespace j4::peer {
namespace {

using j4::testing::peer_token;

TEST(PairingCredential, OnlyTheHeldPeerWithoutACredentialOrACredentialOfThePeerIdTypedMaySave) {
  const struct {
    std::string peer_id;
    std::string credential;
    std::string held;  // the peer id the worker holds
    // Empty when the save is allowed.
    std::optional<PairingRefusal> refusal;
  } cases[] = {
      {"peer-1", peer_token("peer-1"), "peer-1", std::nullopt},
      {" peer-1\t", "\n" + peer_token("peer-1") + " ", "peer-1", std::nullopt},
      {"peer-2", peer_token("peer-2"), "peer-1", std::nullopt},
      {"peer-1", peer_token("peer-1"), "", std::nullopt},
      // Without a credential: only the peer held.
      {"peer-1", "", "peer-1", std::nullopt},
      {" peer-1 ", " \t", "peer-1", std::nullopt},
      {"", " \t", "", std::nullopt},
      {"peer-2", "", "peer-1", PairingRefusal::NewPeerWithoutCredential},
      {"peer-1", "", "", PairingRefusal::NewPeerWithoutCredential},
      {"Peer-1", "", "peer-1", PairingRefusal::NewPeerWithoutCredential},
      {" ", "", "peer-1", PairingRefusal::BlankPeerId},
      // A credential for another id, or no credential at all.
      {"peer-l", peer_token("peer-1"), "peer-1", PairingRefusal::AnotherPeerId},
      {"peer-1", peer_token("Peer-1"), "peer-1", PairingRefusal::AnotherPeerId},
      {"peer-1", "garbage", "peer-1", PairingRefusal::NotAPeerCredential},
      {"peer-1", peer_token("peer-1").substr(0, peer_token("peer-1").size() - 1), "peer-1",
       PairingRefusal::NotAPeerCredential},
      // The first underscore ends a credential's peer id.
      {"peer_1", peer_token("peer_1"), "peer_1", PairingRefusal::AnotherPeerId},
      {"   ", peer_token("peer-1"), "peer-1", PairingRefusal::BlankPeerId},
      {"", "garbage", "", PairingRefusal::BlankPeerId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.peer_id + "' with '" + c.credential + "', holding '" + c.held + "'");
    // The trace names all three inputs, so a failing row can be told apart from its neighbours.
    EXPECT_EQ(refuse_pairing(c.peer_id, c.credential, c.held), c.refusal);
  }
}

TEST(PairingCredential, EachRefusalHasItsCodeAndAStatusTextEndingInAFullStop) {
  const struct {
    PairingRefusal refusal;
    std::string_view code;
  } cases[] = {
      {PairingRefusal::BlankPeerId, "blank_peer_id"},
      {PairingRefusal::NotAPeerCredential, "not_a_peer_credential"},
      {PairingRefusal::AnotherPeerId, "credential_of_another_peer"},
      {PairingRefusal::NewPeerWithoutCredential, "new_peer_without_credential"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(pairing_refusal_code(c.refusal), c.code);
    // Every context opens with the same phrase, so each status line begins the same way whatever
    // the refusal.
    EXPECT_TRUE(pairing_refusal_context(c.refusal).starts_with("o par não foi salvo: "));
    // The text is the context plus exactly one full stop, with nothing else added.
    EXPECT_EQ(pairing_refusal_text(c.refusal),
              std::string(pairing_refusal_context(c.refusal)) + ".");
  }
}

TEST(PairingCredential, ARefusedSaveKeepsTheFormAsTyped) {
  MeshPairingForm form;
  form.peer_id = "  ";
  form.label = "Desk";
  form.credential = peer_token("peer-1");
  // Every call below holds "peer-0", so only a matching credential can justify a different id.
  // Here a blank id with a valid credential is refused.
  auto refused = take_mesh_enrollment(form, "peer-0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PairingRefusal::BlankPeerId);
  EXPECT_EQ(form.credential, peer_token("peer-1"));
  EXPECT_EQ(form.peer_id, "  ");

  // A look-alike id ("peer-l" with a lower-case L) does not match the credential issued to
  // "peer-1".
  form.peer_id = "peer-l";
  refused = take_mesh_enrollment(form, "peer-0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PairingRefusal::AnotherPeerId);
  EXPECT_EQ(form.credential, peer_token("peer-1"));

  form.peer_id = "peer-1";
  // Once the id matches, the enrollment carries the token and the form's credential field is
  // emptied.
  auto taken = take_mesh_enrollment(form, "peer-0");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->token, peer_token("peer-1"));
  EXPECT_TRUE(form.credential.empty());

  // Now blank, the credential is no longer enough for a peer id not held.
  refused = take_mesh_enrollment(form, "peer-0");
  ASSERT_FALSE(refused);
  // The credential is now blank and "peer-1" is not the held "peer-0", so the same form is
  // refused. Its id and label are kept.
  EXPECT_EQ(refused.error(), PairingRefusal::NewPeerWithoutCredential);
  EXPECT_EQ(form.peer_id, "peer-1");
  EXPECT_EQ(form.label, "Desk");
  // With "peer-1" held, the same blank-credential form is accepted.
  EXPECT_TRUE(take_mesh_enrollment(form, "peer-1"));
}

}  // namespace
}  // namespace j4::peer
