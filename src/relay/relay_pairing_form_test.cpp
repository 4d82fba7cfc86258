/*
 * Checks the three form helpers: building a form from a stored bridge, taking the pair command,
 * and building the save-config command. The expectations show that fields are copied without
 * trimming, that a whitespace-only relay address gets the release's AI Relay base, and that the
 * stored paired flag never reaches the form.
 */
#include "relay/relay_pairing_form.hpp"

#include <gtest/gtest.h>

#include "release/release_identity.hpp"

namespace j4::relay {
namespace {

TEST(RelayPairingFormTest, MadeFromTheStoredBridgeWithoutTheCode) {
  core::store::RelayBridge bridge;
  bridge.relay_url = " https://relay.test/ ";
  bridge.machine_name = "Mesa";
  bridge.ollama_pinned_url = "http://gpu.lan:11434";
  bridge.lend = true;
  bridge.paired = true;
  EXPECT_EQ(relay_pairing_form_from(bridge),
            (RelayPairingForm{" https://relay.test/ ", "Mesa", "", "http://gpu.lan:11434", true}));

  // Spaces and a tab count as blank, so the form shows the release's AI Relay base.
  bridge.relay_url = " \t";
  EXPECT_EQ(relay_pairing_form_from(bridge).relay_url,
            release::service_api_base(release::Service::AiRelay));
  EXPECT_EQ(
      blank_relay_pairing_form(),
      (RelayPairingForm{release::service_api_base(release::Service::AiRelay), "", "", "", false}));
}

TEST(RelayPairingFormTest, PairTakesTheCodeOutOfTheForm) {
  // Leading and trailing spaces in the name and code are copied into the request unchanged.
  RelayPairingForm form{"https://relay.test", " Mesa ", " J4-RELAY-1 ", "http://x", true};
  RelayCommand command = take_pair_command(form);
  // Only the code is emptied; the other fields stay as typed.
  EXPECT_EQ(form.pairing_code, "");
  EXPECT_EQ(form.relay_url, "https://relay.test");
  auto* pair = std::get_if<relay_command::Pair>(&command);
  ASSERT_TRUE(pair && pair->request);
  EXPECT_EQ(*pair->request,
            (PairRequest{"https://relay.test", " Mesa ", " J4-RELAY-1 ", "http://x", true}));
}

TEST(RelayPairingFormTest, SaveConfigCarriesThePinnedAddressAndLend) {
  // The form's code and relay address are left out of the SaveConfig command; the pinned address
  // keeps its spaces.
  const RelayPairingForm form{"https://relay.test", "Mesa", "code", " http://x ", false};
  const RelayCommand command = save_config_command(form);
  const auto* save = std::get_if<relay_command::SaveConfig>(&command);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->ollama_pinned_url, " http://x ");
  EXPECT_FALSE(save->lend);
}

}  // namespace
}  // namespace j4::relay
