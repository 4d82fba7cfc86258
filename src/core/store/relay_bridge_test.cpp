/*
 * Tests the relay_bridge functions, checking stored values with raw SQL so that NULL handling, the
 * one-row upsert and the synced-URL update are visible at the column level.
 */
#include "core/store/relay_bridge.hpp"

#include <gtest/gtest.h>

#include "core/store/store_test_support.hpp"

namespace j4::core::store {
namespace {

using RelayBridgeTest = testing::StoreTest;
using testing::query_text;

// typeof tells a NULL from an empty text, which a load would not show.
TEST_F(RelayBridgeTest, AbsentOptionalTextsAreStoredAsNull) {
  const RelayBridge bridge{
      "https://relay.test",     std::nullopt, std::nullopt, "mesa", std::nullopt,
      "http://127.0.0.1:11434", true,         false};
  ASSERT_TRUE(save_relay_bridge(store_, bridge));
  EXPECT_EQ(query_text(db(),
                       "SELECT typeof(bridge_id) || ',' || typeof(bridge_name) || ',' || "
                       "typeof(ollama_synced_url) FROM relay_bridge WHERE id = 1"),
            "null,null,null");
  // lend and paired concatenate as integers, so true then false shows as "10".
  EXPECT_EQ(query_text(db(),
                       "SELECT relay_url || '|' || machine_name || '|' || ollama_pinned_url || "
                       "'|' || lend || paired FROM relay_bridge"),
            "https://relay.test|mesa|http://127.0.0.1:11434|10");
}

// Moving each optional from a value to nullopt checks that the upsert writes NULL over the old
// values instead of leaving them in place.
TEST_F(RelayBridgeTest, SavingAgainReplacesEveryColumnOfTheOneRow) {
  const RelayBridge paired{"https://relay.test", "b-1", "Bridge", "mesa", "http://127.0.0.1:1",
                           "http://127.0.0.1:2", false, true};
  RelayBridge cleared = paired;
  cleared.bridge_id.reset();
  cleared.bridge_name.reset();
  cleared.ollama_synced_url.reset();
  cleared.relay_url = "https://other.test";
  cleared.paired = false;
  cleared.lend = true;

  ASSERT_TRUE(save_relay_bridge(store_, paired));
  EXPECT_EQ(query_text(db(),
                       "SELECT bridge_id || bridge_name || ollama_synced_url FROM "
                       "relay_bridge"),
            "b-1Bridgehttp://127.0.0.1:1");
  ASSERT_TRUE(save_relay_bridge(store_, cleared));
  // Still one row, because the second save updated id 1 instead of adding a row.
  EXPECT_EQ(count("relay_bridge"), "1");
  EXPECT_EQ(query_text(db(),
                       "SELECT relay_url || '|' || coalesce(bridge_id, 'NULL') || '|' || "
                       "coalesce(bridge_name, 'NULL') || '|' || coalesce(ollama_synced_url, "
                       "'NULL') || '|' || lend || paired FROM relay_bridge"),
            "https://other.test|NULL|NULL|NULL|10");
}

TEST_F(RelayBridgeTest, LoadGivesTheEmptyRecordWithoutARowAndTheStoredOneAfterASave) {
  auto empty = load_relay_bridge(store_);
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ(*empty, RelayBridge{});

  // This record mixes a present optional, an absent optional and an empty pinned URL, so the round
  // trip covers each mapping.
  const RelayBridge stored{"https://relay.test", "b-1", std::nullopt, "mesa",
                           "http://[::1]:1",     "",    false,        true};
  ASSERT_TRUE(save_relay_bridge(store_, stored));
  EXPECT_EQ(load_relay_bridge(store_).value(), stored);
}

TEST_F(RelayBridgeTest, LoadRefusesAColumnOfTheWrongStorageClass) {
  // lend holds the text 'yes', which INTEGER affinity cannot convert, so column_flag reports the
  // wrong class and the load fails.
  testing::must_exec(db(),
                     "INSERT INTO relay_bridge VALUES (1, 'https://relay.test', NULL, NULL, "
                     "'mesa', NULL, '', 'yes', 1)");
  EXPECT_FALSE(load_relay_bridge(store_));
}

TEST_F(RelayBridgeTest, ClearRemovesTheRow) {
  ASSERT_TRUE(save_relay_bridge(store_, RelayBridge{}));
  ASSERT_TRUE(clear_relay_bridge(store_));
  EXPECT_EQ(count("relay_bridge"), "0");
  // Clearing an already empty table also succeeds.
  EXPECT_TRUE(clear_relay_bridge(store_));
}

TEST_F(RelayBridgeTest, SyncedUrlIsSetOrClearedOnlyOnAStoredRow) {
  // With no row the UPDATE changes nothing, so the call fails and creates no row.
  const auto missing = save_relay_synced_url(store_, "http://127.0.0.1:9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "relay Ollama URL synced before the bridge was paired");
  EXPECT_EQ(count("relay_bridge"), "0");

  ASSERT_TRUE(save_relay_bridge(store_, RelayBridge{}));
  ASSERT_TRUE(save_relay_synced_url(store_, "http://127.0.0.1:9"));
  EXPECT_EQ(load_relay_bridge(store_)->ollama_synced_url, "http://127.0.0.1:9");
  // nullopt binds NULL, which clears the URL.
  ASSERT_TRUE(save_relay_synced_url(store_, std::nullopt));
  EXPECT_EQ(query_text(db(), "SELECT typeof(ollama_synced_url) FROM relay_bridge"), "null");
}

}  // namespace
}  // namespace j4::core::store
