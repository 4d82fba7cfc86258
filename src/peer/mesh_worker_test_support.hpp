#pragma once
// What the mesh worker's tests share: a database in a temporary folder, an
// in-memory credential store, a clock the test sets, a fake clipboard, the
// mesh service fake, and a timer that passes deadlines only when told.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mesh/peer_token.hpp"
#include "core/store/local_store.hpp"
#include "core/store/statement.hpp"
#include "core/util/clock.hpp"
#include "peer/mesh_worker.hpp"
#include "testing/clipboard_fake.hpp"
#include "testing/mesh_service_fake.hpp"
#include "testing/peer_credential.hpp"
#include "testing/secret_store_fake.hpp"
#include "testing/temp_dir.hpp"

namespace j4::peer::testing {

namespace mw = core::mesh_worker;
using namespace std::chrono_literals;

// Generous: only bounds a hang.
inline constexpr std::chrono::seconds kEventWait{60};

// 2024-03-09T07:05:00Z.
inline constexpr std::int64_t kNow = 1709967900000;
inline constexpr std::int64_t kHour = 3'600'000;

using j4::testing::peer_token;

// Each wait hands over a command already waiting; with none, it passes the
// deadline as often as the test has asked, then waits for a command.
class StepTimer final : public MeshTimer {
 public:
  explicit StepTimer(int deadlines = 0) : deadlines_(deadlines) {}

  MeshWait wait(core::Receiver<mw::MeshCommand>& commands, std::chrono::seconds interval) override {
    {
      std::lock_guard lock(mutex_);
      intervals_.push_back(interval);
    }
    if (auto command = commands.try_recv()) {
      return {MeshWait::Outcome::Command, std::move(*command)};
    }
    {
      std::lock_guard lock(mutex_);
      if (deadlines_ > 0) {
        --deadlines_;
        return {MeshWait::Outcome::DeadlinePassed, std::nullopt};
      }
    }
    auto command = commands.recv();
    if (!command) return {MeshWait::Outcome::Closed, std::nullopt};
    return {MeshWait::Outcome::Command, std::move(*command)};
  }

  std::vector<std::chrono::seconds> intervals() const {
    std::lock_guard lock(mutex_);
    return intervals_;
  }

 private:
  mutable std::mutex mutex_;
  int deadlines_;
  std::vector<std::chrono::seconds> intervals_;
};

// A mesh_peer row: paired, active, open "peer-1" at the fake's address, no lease.
struct StoredPeer {
  std::string base_url;
  std::string peer_id = "peer-1";
  std::string profile = "open";
  bool active = true;
  bool paired = true;
  std::int64_t policy_version = 0;
  std::int64_t lease_expires_at_ms = 0;
  bool has_lease = false;

  StoredPeer& at(std::string url) {
    base_url = std::move(url);
    return *this;
  }
  StoredPeer& named(std::string id) {
    peer_id = std::move(id);
    return *this;
  }
  StoredPeer& with_profile(std::string text) {
    profile = std::move(text);
    return *this;
  }
  StoredPeer& leased(std::int64_t version, std::int64_t expires_at_ms) {
    policy_version = version;
    lease_expires_at_ms = expires_at_ms;
    has_lease = true;
    return *this;
  }
  StoredPeer& switched_off() {
    active = false;
    return *this;
  }
  StoredPeer& unpaired() {
    paired = false;
    return *this;
  }
};

class MeshWorkerFixture : public ::testing::Test {
 protected:
  MeshWorkerSetup setup(std::shared_ptr<MeshTimer> timer = std::make_shared<StepTimer>()) const {
    MeshWorkerSetup s;
    s.secrets = secrets_.cell;
    s.clock = clock_;
    s.clipboard = [clipboard = clipboard_] {
      return j4::testing::FakeClipboard::backend(clipboard);
    };
    s.timer = std::move(timer);
    return s;
  }

  core::store::LocalStore store() {
    auto store = core::store::open_local_store(database_);
    EXPECT_TRUE(store) << store.error().display();
    return std::move(*store);
  }

  // Stores the mesh_peer row; its base address defaults to the fake's.
  void store_peer(StoredPeer peer) {
    if (peer.base_url.empty()) peer.base_url = mesh_.base_url();
    auto db = store();
    auto insert = db.connection().prepare(
        "INSERT OR REPLACE INTO mesh_peer VALUES (1, ?1, ?2, 'Desk', 'desktop', 'linux', 'Home', "
        "?3, ?4, ?5, ?6, ?7, ?8)");
    ASSERT_TRUE(insert) << insert.error().display();
    ASSERT_TRUE(core::store::first_failure(
        {insert->bind_text(1, peer.base_url), insert->bind_text(2, peer.peer_id),
         insert->bind_text(3, peer.profile), insert->bind_flag(4, peer.active),
         insert->bind_flag(5, peer.paired), insert->bind_int64(6, peer.policy_version),
         insert->bind_int64(7, peer.lease_expires_at_ms), insert->bind_flag(8, peer.has_lease)}));
    ASSERT_TRUE(insert->run());
  }

  // Adds a grant row.
  void store_grant(std::string_view scope, std::string_view capability,
                   std::string_view direction) {
    auto db = store();
    auto insert = db.connection().prepare(
        "INSERT INTO mesh_grants (scope, capability, direction) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(
        core::store::first_failure({insert->bind_text(1, scope), insert->bind_text(2, capability),
                                    insert->bind_text(3, direction)}));
    ASSERT_TRUE(insert->run());
  }

  // The stored grants as "scope capability:direction", in row order.
  std::vector<std::string> stored_grants() {
    std::vector<std::string> out;
    auto db = store();
    auto query = db.connection().prepare(
        "SELECT scope || ' ' || capability || ':' || direction FROM mesh_grants ORDER BY rowid");
    EXPECT_TRUE(query);
    while (query && query->step().value_or(false))
      out.push_back(query->column_text(0).value_or(""));
    return out;
  }

  // One column of the mesh_peer row as text ("" without a row).
  std::string stored_column(std::string_view column) {
    auto db = store();
    auto query = db.connection().prepare("SELECT CAST(" + std::string(column) +
                                         " AS TEXT) FROM mesh_peer WHERE id = 1");
    EXPECT_TRUE(query) << column;
    if (!query || !query->step().value_or(false)) return {};
    return query->column_text(0).value_or("");
  }

  bool has_peer_row() {
    auto db = store();
    auto query = db.connection().prepare("SELECT COUNT(*) FROM mesh_peer");
    return query && query->step().value_or(false) && query->column_int64(0).value_or(0) == 1;
  }

  void store_token(std::string_view peer_id, std::string token) {
    ASSERT_TRUE(secrets_.store->write("", "mesh-token:" + std::string(peer_id), token));
  }
  std::optional<std::string> stored_secret(std::string_view user) const {
    return secrets_.store->secret(user);
  }

  j4::testing::TempDir dir_{"j4-mesh-worker-"};
  std::filesystem::path database_ = dir_.file("notifications.sqlite3");
  j4::testing::FakeSecretCell secrets_;
  std::shared_ptr<core::ManualClock> clock_ = std::make_shared<core::ManualClock>(kNow);
  std::shared_ptr<j4::testing::FakeClipboard> clipboard_ =
      std::make_shared<j4::testing::FakeClipboard>();
  j4::testing::MeshServiceFake mesh_;
};

// The next status the worker publishes (failures on the way are added to
// `failures`); nothing when none comes within kEventWait or the worker ended.
inline std::unique_ptr<mw::MeshStatus> next_status(core::Receiver<mw::MeshWorkerEvent>& events,
                                                   std::vector<std::string>* failures = nullptr) {
  const auto deadline = core::steady_deadline_after(kEventWait);
  while (auto event = events.recv_until(deadline)) {
    if (auto* status = std::get_if<mw::mesh_event::Status>(&*event))
      return std::move(status->status);
    const auto& failure = std::get<mw::mesh_event::Failure>(*event);
    if (failures != nullptr) {
      failures->push_back(failure.text);
    } else {
      ADD_FAILURE() << "unexpected failure: " << failure.text;
    }
  }
  return nullptr;
}

}  // namespace j4::peer::testing
