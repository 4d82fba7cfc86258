// The pairing buttons' work on the ingest thread, against a real store and a
// credential store that can fail.

#include "capture/orvo_pairing.hpp"

#include <gtest/gtest.h>

#include "capture/ingest_test_support.hpp"
#include "release/release_identity.hpp"

namespace j4::capture {
namespace {

using core::store::IngestConfig;
using testing::kDevice;
using testing::kToken;

// Fixture over the ingest test base: save turns a form into a request and runs the real save
// against the fixture's pipeline and credential store, and stored reads the row back.
class OrvoPairingTest : public testing::IngestTest {
 protected:
  PairingSaveResult save(OrvoPairingForm form) {
    auto request = pairing_save_request(form);
    // A refused form fails the current test with the refusal's text, so every caller passes a form
    // with an ordinary device id.
    EXPECT_TRUE(request) << request.error();
    return save_orvo_pairing(pipeline_, secrets_.slot_maker(), *request);
  }
  // A missing row and one that cannot be loaded both read as a default IngestConfig, so "no
  // pairing" is checked as IngestConfig{} either way.
  IngestConfig stored() { return core::store::load_ingest_config(store_).value_or(IngestConfig{}); }
};

TEST(OrvoPairingFormTest, TheFormComesFromTheStoredRowWithTheServiceAddressForABlankOne) {
  // A base URL made only of whitespace counts as blank and becomes the Orvo service's API base;
  // the token field of the form always starts empty.
  const auto form = orvo_pairing_form({" ", "dev-1", "Casa", true, true});
  EXPECT_EQ(form, (OrvoPairingForm{release::service_api_base(release::Service::Orvo), "dev-1",
                                   "Casa", "", true}));
  // A non-blank URL is handed back as stored, surrounding spaces and all; trimming happens only on
  // save.
  EXPECT_EQ(orvo_pairing_form({" https://o.example ", "", "", false, false}).base_url,
            " https://o.example ");
}

TEST(OrvoPairingFormTest, DeviceIdsOfOtherEntriesAreRefused) {
  // Refused ids are "relay-token" even when padded, and any id starting "mesh-token:" or
  // "mesh-key:", including an empty suffix; near misses such as "relay-token2" or "mesh-tokens"
  // pass, and so does the empty id.
  const struct {
    const char* device;
    bool refused;
  } cases[] = {
      {"relay-token", true},  {" relay-token ", true}, {"mesh-token:p-1", true},
      {"mesh-key:p-1", true}, {"mesh-token:", true},   {"relay-token2", false},
      {"mesh-tokens", false}, {"dev-1", false},        {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    auto request = pairing_save_request({"https://o.example", c.device, "", "t", true});
    EXPECT_EQ(!request, c.refused);
    if (!request) {
      EXPECT_EQ(request.error(), kReservedDeviceIdText);
    }
  }
}

TEST_F(OrvoPairingTest, SavingStoresTheTrimmedTokenAndRowAndTheNextCallUsesThem) {
  // Each field is trimmed: " dev-2 " is saved as "dev-2" and "  novo  " as token "novo", while the
  // URL keeps its trailing slash.
  const auto result = save({" https://o.example/ ", " dev-2 ", " Casa ", "  novo  ", true});
  EXPECT_TRUE(result.token_stored);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(stored(), (IngestConfig{"https://o.example/", "dev-2", "Casa", true, true}));
  EXPECT_EQ(secrets_.secret("dev-2"), "novo");
  // The pipeline is repointed to the new device, so the next call reads "novo" from its slot.
  EXPECT_EQ(pipeline_.token_user, "dev-2");
  EXPECT_EQ(pipeline_.token_slot->get(), "novo");
}

TEST_F(OrvoPairingTest, ABlankTokenKeepsTheStoredOneAndAMistypedIdDestroysNothing) {
  secrets_.put(kDevice, kToken);
  // A token of only spaces counts as blank: nothing is written and the slot still reads the stored
  // token.
  auto result = save({"https://o.example", kDevice, "", " ", true});
  EXPECT_FALSE(result.token_stored);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(pipeline_.token_slot->get(), kToken);

  // A new id with no token leaves the old device's token in the store, and the pipeline's slot for
  // the new id reads empty.
  result = save({"https://o.example", "dev-typo", "", "", true});
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(secrets_.secret(kDevice), kToken);  // shown only once: must survive
  EXPECT_EQ(pipeline_.token_slot->get(), std::nullopt);
}

TEST_F(OrvoPairingTest, ANewTokenUnderAnotherIdRemovesThePreviousDevicesToken) {
  secrets_.put(kDevice, kToken);
  // A non-blank token under a new id replaces the old one: kDevice's secret is removed and "dev-2"
  // holds "novo".
  const auto result = save({"https://o.example", "dev-2", "", "novo", true});
  EXPECT_TRUE(result.token_stored);
  EXPECT_EQ(secrets_.secret(kDevice), std::nullopt);
  EXPECT_EQ(secrets_.secret("dev-2"), "novo");
}

TEST_F(OrvoPairingTest, ATokenThatCannotBeStoredStopsBeforeTheRowAndTheSlot) {
  // When the credential write fails, the save stops with kStoreTokenContext: no row is written and
  // the pipeline still points at kDevice.
  secrets_.fail_writes = true;
  const auto result = save({"https://o.example", "dev-2", "", "novo", true});
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->context, kStoreTokenContext);
  EXPECT_FALSE(result.token_stored);
  EXPECT_EQ(stored(), IngestConfig{});
  EXPECT_EQ(pipeline_.token_user, kDevice);
}

TEST_F(OrvoPairingTest, ARowThatCannotBeWrittenStopsAfterTheTokenWasStored) {
  secrets_.put(kDevice, kToken);
  // Dropping the table makes the row write fail after the new token was written, so token_stored
  // is true, the previous device's token is kept and the pipeline is not repointed.
  ASSERT_TRUE(db().exec("DROP TABLE ingest_config"));
  const auto result = save({"https://o.example", "dev-2", "", "novo", true});
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->context, kSavePairingContext);
  EXPECT_TRUE(result.token_stored);
  EXPECT_EQ(secrets_.secret("dev-2"), "novo");
  EXPECT_EQ(secrets_.secret(kDevice), kToken);
  EXPECT_EQ(pipeline_.token_user, kDevice);
}

TEST_F(OrvoPairingTest, UnpairingRemovesTheStoredDevicesTokenThenClearsTheRow) {
  pair();
  // Unpairing goes by the stored row, not the pipeline's user: the bogus name is replaced by
  // kDevice, whose token is removed, then the row is cleared and the slot reads empty.
  pipeline_.token_user = "whatever the form says";
  EXPECT_FALSE(unpair_orvo(pipeline_, secrets_.slot_maker()));
  EXPECT_EQ(secrets_.secret(kDevice), std::nullopt);
  EXPECT_EQ(stored(), IngestConfig{});
  EXPECT_EQ(pipeline_.token_user, kDevice);
  EXPECT_EQ(pipeline_.token_slot->get(), std::nullopt);
}

TEST_F(OrvoPairingTest, ATokenThatCannotBeRemovedKeepsTheRowAndReportsIt) {
  pair();
  // If removing the token fails, the row is left in place and the failure carries
  // kRemoveTokenContext.
  secrets_.fail_removes = true;
  const auto failure = unpair_orvo(pipeline_, secrets_.slot_maker());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->context, kRemoveTokenContext);
  EXPECT_EQ(stored().device_id, kDevice);
  EXPECT_EQ(secrets_.secret(kDevice), kToken);
}

TEST_F(OrvoPairingTest, AnUnreadableRowStillRemovesTheTokenInUse) {
  pair();
  // A text value in the active column makes the row unloadable; unpairing still removes kDevice's
  // token and clears the row.
  ASSERT_TRUE(db().exec("UPDATE ingest_config SET active = 'yes'"));
  ASSERT_FALSE(core::store::load_ingest_config(store_));
  EXPECT_FALSE(unpair_orvo(pipeline_, secrets_.slot_maker()));
  EXPECT_EQ(secrets_.secret(kDevice), std::nullopt);
  EXPECT_EQ(stored(), IngestConfig{});
}

TEST_F(OrvoPairingTest, ARowThatCannotBeClearedIsReportedAfterTheTokenWent) {
  pair();
  // A trigger that aborts every update makes the clear fail; the token is already gone by then, so
  // the token comes first and the row second.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER keep_pairing BEFORE UPDATE ON ingest_config "
                "BEGIN SELECT RAISE(ABORT, 'read-only pairing'); END"));
  const auto failure = unpair_orvo(pipeline_, secrets_.slot_maker());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->context, kClearPairingContext);
  EXPECT_EQ(secrets_.secret(kDevice), std::nullopt);
}

TEST_F(OrvoPairingTest, AStoredIdOfAnotherEntryIsNeverRemoved) {
  // The stored id names a reserved entry: unpairing leaves that secret untouched yet still clears
  // the row.
  ASSERT_TRUE(
      core::store::save_ingest_config(store_, {"https://o", "relay-token", "", true, true}));
  secrets_.put("relay-token", "the relay's credential");
  EXPECT_FALSE(unpair_orvo(pipeline_, secrets_.slot_maker()));
  EXPECT_EQ(secrets_.secret("relay-token"), "the relay's credential");
  EXPECT_EQ(stored(), IngestConfig{});
}

}  // namespace
}  // namespace j4::capture
