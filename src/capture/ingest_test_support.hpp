#pragma once
// A pipeline over a fresh local store, a test credential store and the ORVO
// fake, with readers of what it stored.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/ingest_pipeline.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/local_store.hpp"
#include "core/store/store_test_support.hpp"
#include "testing/orvo_fake.hpp"
#include "testing/test_secret_store.hpp"

namespace j4::capture::testing {

// A notification of "org.app" with this title and no text.
inline CapturedNotification titled(const char* title) { return {"org.app", "App", title, "", 1}; }

inline constexpr const char* kDevice = "dev-1";
inline constexpr const char* kToken = "orvo_s3cr3t-token";

class IngestTest : public core::store::testing::StoreTest {
 protected:
  IngestTest() { pipeline_ = make_pipeline(); }

  IngestPipeline make_pipeline(core::http::ClientOptions client = ingest_client_options()) {
    return IngestPipeline{core::http::Client(std::move(client)),
                          secrets_.slot(kDevice),
                          kDevice,
                          &store_,
                          &clock_,
                          nullptr,
                          {},
                          nullptr};
  }

  // A pairing with ORVO at the fake (or `base`), and the token stored for kDevice.
  void pair(bool active = true, std::string base = "") {
    core::store::IngestConfig config{base.empty() ? orvo_.base_url() : base, kDevice, "Casa",
                                     active, true};
    ASSERT_TRUE(core::store::save_ingest_config(store_, config));
    secrets_.put(kDevice, kToken);
  }

  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    auto query = db().prepare(sql);
    EXPECT_TRUE(query) << sql;
    if (!query) return out;
    while (query->step().value_or(false)) out.push_back(query->column_text(0).value_or("?"));
    return out;
  }
  std::vector<std::string> statuses() {
    return column("SELECT forward_status FROM tracked_notifications ORDER BY id");
  }
  // "STATUS detail" per ingest_logs row, oldest first.
  std::vector<std::string> deliveries() {
    return column("SELECT status || ' ' || detail FROM ingest_logs ORDER BY id");
  }

  j4::testing::TestSecretStore secrets_;
  j4::testing::OrvoFake orvo_;
  core::ManualClock clock_{1709967900123};
  IngestPipeline pipeline_;
};

}  // namespace j4::capture::testing
