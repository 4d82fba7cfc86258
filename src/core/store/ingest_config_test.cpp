/*
 * Runs load_ingest_config and save_ingest_config against a fresh store: the default on an empty
 * table, one row kept across saves, texts bound instead of spliced into SQL, flag reading, and
 * refusal of columns of the wrong storage class.
 */
#include "core/store/ingest_config.hpp"

#include <gtest/gtest.h>

#include "core/store/store_test_support.hpp"

namespace j4::core::store {
namespace {

using IngestConfigTest = testing::StoreTest;
using testing::must_exec;

TEST_F(IngestConfigTest, NewDatabaseGivesTheDefaultWithoutCreatingARow) {
  auto config = load_ingest_config(store_);
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(*config, IngestConfig{});
  EXPECT_EQ(config->base_url, "");
  EXPECT_FALSE(config->active);
  EXPECT_FALSE(config->paired);
  // Loading must not have inserted the row.
  EXPECT_EQ(count("ingest_config"), "0");
}

TEST_F(IngestConfigTest, SavingTwiceKeepsOneRowWithTheSecondValues) {
  const IngestConfig first{"https://orvo.test", "dev-1", "Casa", true, true};
  const IngestConfig second{"https://orvo2.test", "dev-2", "", false, true};
  ASSERT_TRUE(save_ingest_config(store_, first));
  EXPECT_EQ(load_ingest_config(store_).value(), first);
  ASSERT_TRUE(save_ingest_config(store_, second));
  EXPECT_EQ(load_ingest_config(store_).value(), second);
  EXPECT_EQ(count("ingest_config"), "1");
  // The upsert keeps the fixed id instead of adding a row.
  EXPECT_EQ(testing::query_text(db(), "SELECT CAST(id AS TEXT) FROM ingest_config"), "1");
}

TEST_F(IngestConfigTest, TextsAreStoredAsGivenAndNotAsSql) {
  // Quotes, a statement separator and a comment marker reach the stored text unchanged, and
  // ingest_logs stays empty, so nothing was run as SQL.
  const IngestConfig config{"x'); DROP TABLE ingest_logs; --", "ç \"q\"", "a\nb", false, false};
  ASSERT_TRUE(save_ingest_config(store_, config));
  EXPECT_EQ(load_ingest_config(store_).value(), config);
  EXPECT_EQ(count("ingest_logs"), "0");
}

TEST_F(IngestConfigTest, FlagsReadAnyNonZeroIntegerAsTrue) {
  // Values go in column order id, base_url, device_id, space_label, active, paired, so -7 is the
  // active flag.
  must_exec(db(), "INSERT INTO ingest_config VALUES (1, 'u', 'd', 's', -7, 0)");
  auto config = load_ingest_config(store_).value();
  EXPECT_TRUE(config.active);
  EXPECT_FALSE(config.paired);
}

TEST_F(IngestConfigTest, ColumnOfTheWrongStorageClassFails) {
  // Values the columns' affinity cannot convert keep their own storage class.
  const char* rows[] = {
      "(1, 'u', 'd', 's', 'yes', 0)",  // flag stored as text
      "(1, 'u', 'd', 's', 1, 0.5)",    // flag stored as real
      "(1, 'u', x'00', 's', 1, 0)",    // text stored as blob
  };
  for (const char* values : rows) {
    // Emptied each round, since every row takes id 1.
    must_exec(db(), "DELETE FROM ingest_config");
    must_exec(db(), std::string("INSERT INTO ingest_config VALUES ") + values);
    auto config = load_ingest_config(store_);
    EXPECT_FALSE(config) << values;
  }
}

}  // namespace
}  // namespace j4::core::store
