/*
 * Tests CredentialSlot and SecretStoreCell over stores the tests control: an in-memory store
 * preset into a cell, a store whose every call fails, and openers that fail or count their calls.
 * Each test drives a slot through get, lookup, set and remove, and checks both the results and the
 * records sent to a RecordingLogger installed through log::set_logger. The fixture presets its
 * cell before any slot uses it and keeps a raw pointer to the memory store, so it can read entries
 * without going through a slot. The SlotFailures and SlotCell tests build their own cells, and
 * those that log install and clear the logger themselves.
 */
#include "core/secret/secret_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log.hpp"
#include "core/secret/secret_entry.hpp"
#include "core/secret/secret_store_memory.hpp"
#include "release/release_identity.hpp"

namespace j4::core::secret {
namespace {

// The service name under which slots over these cells keep their entries, so stored() reads the
// same key a slot writes.
std::string service_name() {
  return std::string(release::release_identity().desktop.keyring_service);
}

struct Record {
  log::Level level;
  std::string target;
  std::string message;
};

class RecordingLogger final : public log::Logger {
 public:
  // Every level and target is enabled, so the Debug records of get() are captured too.
  bool enabled(log::Level, std::string_view) const override { return true; }
  void log(log::Level level, std::string_view target, std::string_view message) override {
    // The lock lets the threads of the open-once test log at the same time.
    std::lock_guard lock(mutex);
    records.push_back({level, std::string(target), std::string(message)});
  }
  std::mutex mutex;
  std::vector<Record> records;
};

// A store whose every call fails, as an unreadable or locked keyring does.
class BrokenStore final : public SecretStore {
 public:
  // None of the three calls is ever made to work, and read_without_unlock is not overridden, so
  // lookup gets the same failure through the base class's fallback to read.
  Result<std::optional<std::string>> read(std::string_view, std::string_view) override {
    return fail("keyring is locked");
  }
  Status write(std::string_view, std::string_view, std::string_view) override {
    return fail("keyring is locked");
  }
  Result<bool> remove(std::string_view, std::string_view) override {
    return fail("keyring is locked");
  }
};

// A cell over a store the test keeps a handle on.
class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preset is made during member initialization, which runs in declaration order after
    // memory and cell; a refused preset stops the test here.
    ASSERT_TRUE(preset);
    // Installed before each test and removed after it, so no record is sent to this member once it
    // is gone.
    log::set_logger(&logger);
  }
  void TearDown() override { log::set_logger(nullptr); }

  std::optional<std::string> stored(const std::string& user) {
    // Reads the memory store directly; value() is used because that store's read never returns an
    // error.
    return memory->read(service_name(), user).value();
  }

  RecordingLogger logger;
  // Handed to the cell by the preset below, which then owns it; the fixture only reads through
  // this pointer while the cell lives.
  MemorySecretStore* memory = new MemorySecretStore();
  SecretStoreCell cell{service_name(), nullptr};
  const bool preset = cell.preset(std::unique_ptr<SecretStore>(memory));
};

// A read of a missing entry logs exactly one Debug record under kSecretLogTarget, remove counts
// the absent entry as already removed, and the preset cell reports a store that came up.
TEST_F(SlotTest, AMissingEntryGivesNothingAndCountsAsRemoved) {
  CredentialSlot slot("never-written", cell);
  EXPECT_EQ(slot.get(), std::nullopt);
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, log::Level::Debug);
  EXPECT_EQ(logger.records[0].target, "v4_odivizero_ravu::secret");
  EXPECT_EQ(logger.records[0].message,
            "ingest token unavailable in the credential store: no matching entry in the "
            "credential store");
  EXPECT_TRUE(slot.remove());
  EXPECT_FALSE(slot.store_unavailable());
}

TEST_F(SlotTest, SetThenGetReplacesAndRemovesWithoutLoggingTheSecret) {
  CredentialSlot slot("relay-token", cell);
  ASSERT_TRUE(slot.set("first-secret"));
  EXPECT_EQ(slot.get(), "first-secret");
  ASSERT_TRUE(slot.set("second-secret"));
  EXPECT_EQ(slot.get(), "second-secret");
  EXPECT_EQ(stored("relay-token"), "second-secret");  // under the application identifier
  ASSERT_TRUE(slot.remove());
  EXPECT_EQ(stored("relay-token"), std::nullopt);
  EXPECT_EQ(slot.get(), std::nullopt);
  for (const auto& record : logger.records) {
    // Both secrets contain "secret-", so finding it in no record shows that neither value reached
    // the log.
    EXPECT_EQ(record.message.find("secret-"), std::string::npos) << record.message;
  }
}

TEST_F(SlotTest, SlotsWithDifferentUserNamesAreIndependent) {
  // Two user names under one cell are two keys in the store, so removing one leaves the other.
  CredentialSlot a("device-a", cell), b("device-b", cell);
  ASSERT_TRUE(a.set("token-a"));
  EXPECT_EQ(b.get(), std::nullopt);
  ASSERT_TRUE(b.set("token-b"));
  ASSERT_TRUE(a.remove());
  EXPECT_EQ(b.get(), "token-b");
  EXPECT_EQ(a.get(), std::nullopt);
}

TEST_F(SlotTest, MeshSlotsAreTheTokenThenTheKeyOfThePeer) {
  auto slots = mesh_secret_slots("p-1", cell);
  ASSERT_TRUE(slots.token->set("peer-credential"));
  ASSERT_TRUE(slots.key->set("link-key"));
  // Each name is its prefix followed by the peer id, so "p-1" gives "mesh-token:p-1" and
  // "mesh-key:p-1"; a plain slot under the same name reads what the mesh slot wrote.
  EXPECT_EQ(stored("mesh-token:p-1"), "peer-credential");
  EXPECT_EQ(stored("mesh-key:p-1"), "link-key");
  EXPECT_EQ(CredentialSlot("mesh-token:p-1", cell).get(), "peer-credential");
}

TEST_F(SlotTest, UserNamesThatAreNotTextNeverReachTheStore) {
  ASSERT_TRUE(CredentialSlot("mesh-token:p", cell).set("kept"));
  // The first name is 14 bytes, "mesh-token:p", a NUL and an x, so cutting it at the NUL would
  // reach the kept entry; the second holds a byte that is not valid UTF-8. Both fail with the
  // open-entry context.
  for (std::string bad : {std::string("mesh-token:p\0x", 14), std::string("mesh-token:\xff")}) {
    CredentialSlot slot(bad, cell);
    auto set = slot.set("other");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().context(), "opening the OS credential store entry");
    EXPECT_FALSE(slot.remove());
    EXPECT_EQ(slot.get(), std::nullopt);
  }
  // The kept entry is unchanged, so neither bad name was written as a shortened form.
  EXPECT_EQ(stored("mesh-token:p"), "kept");
}

TEST_F(SlotTest, LookupTellsAMissingEntryFromAStoredOne) {
  CredentialSlot slot("mesh-key:p-1", cell);
  auto missing = slot.lookup();
  // A missing entry is a value holding nothing, not an error.
  ASSERT_TRUE(missing.has_value()) << missing.error().display();
  EXPECT_EQ(*missing, std::nullopt);
  ASSERT_TRUE(slot.set("k"));
  // value_or(std::nullopt) turns an error into nothing, so an error fails the comparison.
  EXPECT_EQ(slot.lookup().value_or(std::nullopt), "k");
}

TEST(SlotFailures, LookupReportsAnUnreadableStoreAsAnError) {
  SecretStoreCell broken{service_name(), nullptr};
  ASSERT_TRUE(broken.preset(std::make_unique<BrokenStore>()));
  auto read = CredentialSlot("mesh-key:p-1", broken).lookup();
  ASSERT_FALSE(read.has_value());
  // The store's message comes back with no context of the slot's put in front.
  EXPECT_EQ(read.error().display(), "keyring is locked");

  SecretStoreCell down(service_name(), []() -> Result<std::unique_ptr<SecretStore>> {
    return fail("no default credential store: none");
  });
  auto absent = CredentialSlot("mesh-key:p-1", down).lookup();
  ASSERT_FALSE(absent.has_value());
  // An opener that fails makes lookup fail with the open-entry context rather than report a
  // missing entry.
  EXPECT_EQ(absent.error().context(), kOpenEntryContext);
}

// A slot type of its own that only knows get(): an absence could be either.
TEST(SlotFailures, ASlotThatCannotTellTheTwoApartReportsAnAbsenceAsAnError) {
  // GetOnly overrides everything but lookup, so this tests the base SecretSlot::lookup: a present
  // value passes through and an absence becomes an error.
  class GetOnly final : public SecretSlot {
   public:
    explicit GetOnly(std::optional<std::string> value) : value_(std::move(value)) {}
    std::optional<std::string> get() const override { return value_; }
    Status set(std::string_view) const override { return {}; }
    Status remove() const override { return {}; }
    bool store_unavailable() const override { return false; }

   private:
    std::optional<std::string> value_;
  };
  EXPECT_EQ(GetOnly("v").lookup().value_or(std::nullopt), "v");
  EXPECT_FALSE(GetOnly(std::nullopt).lookup().has_value());
}

TEST(SlotFailures, AStoreThatFailsGivesTheDocumentedContexts) {
  RecordingLogger logger;
  log::set_logger(&logger);
  SecretStoreCell cell(service_name(), []() -> Result<std::unique_ptr<SecretStore>> {
    // The opener succeeds, so the cell holds a store and store_unavailable stays false; only the
    // store's calls fail.
    return std::unique_ptr<SecretStore>(new BrokenStore());
  });
  CredentialSlot slot("device", cell);

  auto set = slot.set("s");
  ASSERT_FALSE(set);
  // Write and remove errors put the slot's context before the store's message, joined by ": ".
  EXPECT_EQ(set.error().display(),
            "writing the ingest token to the OS credential store: keyring is locked");
  auto removed = slot.remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().display(), "removing the ingest token: keyring is locked");
  EXPECT_EQ(slot.get(), std::nullopt);
  // Only get logs; the failed set and remove hand their errors to the caller without a record.
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, log::Level::Debug);
  EXPECT_EQ(logger.records[0].message,
            "ingest token unavailable in the credential store: keyring is locked");
  EXPECT_FALSE(slot.store_unavailable());
  log::set_logger(nullptr);
}

TEST(SlotFailures, AStoreThatDidNotComeUpStaysDownAndIsOpenedOnce) {
  RecordingLogger logger;
  log::set_logger(&logger);
  // Atomic because the opener may run on any of the eight threads.
  std::atomic<int> attempts = 0;
  SecretStoreCell cell(service_name(), [&]() -> Result<std::unique_ptr<SecretStore>> {
    ++attempts;
    return fail("no default credential store: no session bus");
  });

  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // All eight slots share one cell and ask for its store at about the same time; the opener must
    // still run only once.
    threads.emplace_back([&cell] { EXPECT_TRUE(CredentialSlot("x", cell).store_unavailable()); });
  }
  for (auto& thread : threads) thread.join();

  CredentialSlot slot("relay-token", cell);
  EXPECT_EQ(slot.get(), std::nullopt);
  // The braced list runs set before remove; both carry the open-entry context followed by the
  // opener's message.
  for (auto result : {slot.set("s"), slot.remove()}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "opening the OS credential store entry: no default credential store: no session bus");
  }
  EXPECT_EQ(attempts.load(), 1);
  // The failed opening gives one Warn record in all: neither the eight checks nor get, set or
  // remove add another.
  ASSERT_EQ(logger.records.size(), 1u);
  EXPECT_EQ(logger.records[0].level, log::Level::Warn);
  EXPECT_EQ(logger.records[0].message,
            "no OS credential store answered when the app started: opening the OS credential "
            "store entry: no default credential store: no session bus");
  log::set_logger(nullptr);
}

TEST(SlotCell, OpensOnFirstUseOnlyAndCanBePresetBeforeIt) {
  int attempts = 0;
  SecretStoreCell cell(service_name(), [&]() -> Result<std::unique_ptr<SecretStore>> {
    ++attempts;
    return std::unique_ptr<SecretStore>(new MemorySecretStore());
  });
  CredentialSlot slot("x", cell);
  // Constructing a slot opens nothing.
  EXPECT_EQ(attempts, 0);  // making a slot opens nothing
  // Presetting before first use means the opener never runs, as the next check shows.
  ASSERT_TRUE(cell.preset(std::make_unique<MemorySecretStore>()));
  ASSERT_TRUE(slot.set("v"));
  EXPECT_EQ(attempts, 0);
  // A second preset is refused once a store is in place.
  EXPECT_FALSE(cell.preset(std::make_unique<MemorySecretStore>()));
  EXPECT_EQ(slot.get(), "v");  // the first store is kept
}

}  // namespace
}  // namespace j4::core::secret
