// The ingest pipeline against a real local store and the loopback ORVO fake.

#include "capture/ingest_pipeline.hpp"

#include <gtest/gtest.h>

#include "capture/ingest_test_support.hpp"
#include "core/util/text.hpp"
#include "testing/test_http_server.hpp"

namespace j4::capture {
namespace {

using core::store::Category;
using core::store::ForwardStatus;
using HttpReply = j4::testing::Reply;
using testing::kDevice;
using testing::kToken;
using IngestPipelineTest = testing::IngestTest;
using namespace std::chrono_literals;

// The purchase used by most tests below. Its text carries an amount written with a decimal comma,
// which the tests expect to be extracted as 42.9.
const CapturedNotification kPurchase{"org.banco.App", "Banco", "Compra aprovada",
                                     "R$ 42,90 no crédito", 1709967900123};

// Turns an outcome into its Stored alternative. A failed result is reported as a test failure with
// its error text, and a failed result or any other alternative gives null, so callers can assert
// non-null before reading the result.
const ingest_outcome::Stored* stored_of(const core::Result<IngestOutcome>& outcome) {
  EXPECT_TRUE(outcome) << outcome.error().display();
  return outcome ? std::get_if<ingest_outcome::Stored>(&*outcome) : nullptr;
}

TEST_F(IngestPipelineTest, BlankTitleAndTextStoreNothingAndSendNothing) {
  pair();
  // A title of blank ASCII whitespace and a text holding only a no-break space both count as
  // blank. The pipeline then returns Empty before writing any row or making any request.
  auto outcome = run_ingest_pipeline(pipeline_, {"app", "App", " \t", "\u00a0", 1});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<ingest_outcome::Empty>(*outcome));
  EXPECT_EQ(count("tracked_notifications"), "0");
  EXPECT_EQ(count("ingest_logs"), "0");
  EXPECT_TRUE(orvo_.requests().empty());
}

// Each case breaks one readiness condition and checks which skip detail wins. The "not paired, not
// active, no token" case still yields device_not_paired, so pairing is tested before anything
// else.
TEST_F(IngestPipelineTest, ReadinessIsTestedPairedThenActiveThenComplete) {
  const struct {
    const char* name;
    core::store::IngestConfig config;  // no row at all when the device id is "none"
    bool token;
    const char* detail;
    // The credential store is asked only when the row leaves nothing but the
    // token to check.
    int token_reads;
  } cases[] = {
      {"no row", {"", "none", "", true, true}, true, "device_not_paired", 0},
      {"not paired, not active, no token",
       {"http://x", kDevice, "", false, false},
       false,
       "device_not_paired",
       0},
      {"paused", {"http://x", kDevice, "", false, true}, true, "forwarding_disabled", 0},
      {"blank base", {" ", kDevice, "", true, true}, true, "incomplete_config", 0},
      {"blank device", {"http://x", "\t", "", true, true}, true, "incomplete_config", 0},
      {"no token", {"http://x", kDevice, "", true, true}, false, "incomplete_config", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db().exec("DELETE FROM ingest_config"));
    // The "none" device id marks the case that saves no config row at all.
    if (c.config.device_id != "none") {
      ASSERT_TRUE(core::store::save_ingest_config(store_, c.config));
    }
    // Each case starts without a stored token, and c.token adds one back, so no state leaks from
    // the previous case.
    ASSERT_TRUE(secrets_.slot(kDevice)->remove());
    if (c.token) secrets_.put(kDevice, kToken);
    const int reads_before = secrets_.reads;
    const auto stored_outcome = run_ingest_pipeline(pipeline_, kPurchase);
    // Only the "no token" case reaches the credential store. In every other case readiness is
    // decided from the config row alone.
    EXPECT_EQ(secrets_.reads - reads_before, c.token_reads);
    const auto* stored = stored_of(stored_outcome);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status, ForwardStatus::Skipped);
    EXPECT_EQ(stored->detail, c.detail);
    // deliveries() gives the log entries as status name, a space, then the detail. The skip detail
    // is therefore logged exactly as returned.
    EXPECT_EQ(deliveries().back(), std::string("SKIPPED ") + c.detail);
    EXPECT_EQ(statuses().back(), "SKIPPED");
  }
  // A blank token counts as none.
  pair();
  // A token of one space is treated as missing, which gives incomplete_config and no request.
  secrets_.put(kDevice, " ");
  const auto blank = run_ingest_pipeline(pipeline_, kPurchase);
  ASSERT_NE(stored_of(blank), nullptr);
  EXPECT_EQ(stored_of(blank)->detail, "incomplete_config");
  EXPECT_TRUE(orvo_.requests().empty());
}

// A fully paired device with a 202 reply. The test checks the returned outcome, the one request to
// the fake, and the rows in both tables.
TEST_F(IngestPipelineTest, ASentNotificationIsStoredClassifiedPostedOnceAndLogged) {
  pair();
  const auto outcome = run_ingest_pipeline(pipeline_, kPurchase);
  const auto* stored = stored_of(outcome);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->status, ForwardStatus::Sent);
  EXPECT_EQ(stored->detail, "HTTP 202");
  EXPECT_EQ(stored->category, Category::Purchase);
  ASSERT_TRUE(stored->amount);
  EXPECT_DOUBLE_EQ(*stored->amount, 42.9);
  EXPECT_EQ(stored->notification, kPurchase);

  const auto requests = orvo_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  // The pairing's device id forms the last path segment of the ingest target.
  EXPECT_EQ(request.target, "/public/v1/notifications/ingest/dev-1");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("x-j4-ingest-token"), std::string(kToken));
  // The body wraps a single item in a notifications array. The category is sent by its upper-case
  // name, and posted_at_ms is rendered as an ISO-8601 UTC time with milliseconds.
  EXPECT_EQ(request.body,
            R"({"notifications":[{"app":"org.banco.App","appLabel":"Banco",)"
            R"("title":"Compra aprovada","text":"R$ 42,90 no crédito","category":"PURCHASE",)"
            R"("postedAt":"2024-03-09T07:05:00.123Z"}]})");

  // The stored row keeps posted_at_ms as the raw integer and the extracted amount as 42.9, and
  // ends SENT after the successful call.
  EXPECT_EQ(column("SELECT source_app || '|' || app_label || '|' || title || '|' || text || '|' ||"
                   " category || '|' || posted_at_ms || '|' || extracted_amount || '|' ||"
                   " forward_status FROM tracked_notifications"),
            std::vector<std::string>{"org.banco.App|Banco|Compra aprovada|R$ 42,90 no crédito|"
                                     "PURCHASE|1709967900123|42.9|SENT"});
  // Here the log's at_ms equals the notification's posted time, and the detail is the same "HTTP
  // 202" that the outcome carries.
  EXPECT_EQ(column("SELECT source_app || '|' || title || '|' || at_ms || '|' || status || '|' ||"
                   " detail FROM ingest_logs"),
            std::vector<std::string>{"org.banco.App|Compra aprovada|1709967900123|SENT|HTTP 202"});
}

// Base addresses get a leading space plus a suffix of slashes or spaces, and device ids get
// surrounding spaces or URL-special characters. The target must keep a single slash after the
// base, and the trimmed id must stay one percent-encoded segment. For example, each '/' in
// "x/../../y?z" becomes %2F and the '?' becomes %3F, so the dots cannot climb out of the path.
TEST_F(IngestPipelineTest, TheBaseAddressKeepsOneSlashAndTheDeviceIdStaysOneSegment) {
  const struct {
    std::string base_suffix;
    std::string device;
    const char* target;
  } cases[] = {
      {"///", "dev-1", "/public/v1/notifications/ingest/dev-1"},
      {"/ ", " dev-1 ", "/public/v1/notifications/ingest/dev-1"},
      {"", "a#b", "/public/v1/notifications/ingest/a%23b"},
      {"", "x/../../y?z", "/public/v1/notifications/ingest/x%2F..%2F..%2Fy%3Fz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    orvo_.server().clear_requests();
    ASSERT_TRUE(core::store::save_ingest_config(
        store_, {" " + orvo_.base_url() + c.base_suffix, c.device, "", true, true}));
    // The token is stored under the trimmed device id, so the pipeline must look it up under the
    // trimmed id as well.
    const std::string device(core::trim(c.device));
    pipeline_.token_slot = secrets_.slot(device);
    secrets_.put(device, kToken);
    const auto stored_outcome = run_ingest_pipeline(pipeline_, kPurchase);
    const auto* stored = stored_of(stored_outcome);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status, ForwardStatus::Sent);
    ASSERT_EQ(orvo_.requests().size(), 1u);
    EXPECT_EQ(orvo_.requests()[0].target, c.target);
  }
}

// A 2xx reply is recorded as Sent with only "HTTP code". Any other reply is Failed, with a space
// and the reply body appended. The whole detail is then trimmed at its ends only, and the body
// keeps at most 200 characters.
TEST_F(IngestPipelineTest, RepliesBecomeSentOrFailedWithTheirStatusAndBody) {
  pair();
  const std::string long_body(300, 'x');
  // 250 two-byte characters: the detail keeps 200 characters, 400 bytes.
  std::string accented;
  for (int i = 0; i < 250; ++i) accented += "é";
  // In the 503 case, the joining space plus the body's two leading spaces give three spaces
  // between "HTTP 503" and "tchau", while the trailing space and newline are trimmed away.
  const struct {
    HttpReply reply;
    ForwardStatus status;
    std::string detail;
  } cases[] = {
      {HttpReply::json("{}", 202), ForwardStatus::Sent, "HTTP 202"},
      {HttpReply::json("{}", 200), ForwardStatus::Sent, "HTTP 200"},
      {HttpReply::json(R"({"error":"invalid_token"})", 401), ForwardStatus::Failed,
       R"(HTTP 401 {"error":"invalid_token"})"},
      {HttpReply::empty(500), ForwardStatus::Failed, "HTTP 500"},
      // Only the ends of the whole detail are trimmed.
      {HttpReply::text("  tchau \n", 503), ForwardStatus::Failed, "HTTP 503   tchau"},
      {HttpReply::text(long_body, 400), ForwardStatus::Failed,
       "HTTP 400 " + long_body.substr(0, 200)},
      {HttpReply::text(accented, 422), ForwardStatus::Failed,
       "HTTP 422 " + accented.substr(0, 400)},
      {HttpReply::redirect("/elsewhere", 302), ForwardStatus::Failed, "HTTP 404"},
  };
  // The redirect case records 404 rather than the 302, so the detail comes from the reply after
  // the redirect, not from the redirect itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    // push_reply sets the reply the fake gives to the next request.
    orvo_.push_reply(c.reply);
    const auto stored_outcome = run_ingest_pipeline(pipeline_, kPurchase);
    const auto* stored = stored_of(stored_outcome);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status, c.status);
    EXPECT_EQ(stored->detail, c.detail);
    EXPECT_EQ(deliveries().back(),
              std::string(core::store::forward_status_name(c.status)) + " " + c.detail);
  }
}

TEST_F(IngestPipelineTest, ALongReplyIsReadOnlyUpToTheCapAndASplitCharacterIsNeverStored) {
  pair();
  // A reply far larger than the cap, made of three-byte characters that the
  // cap cuts in the middle of one.
  std::string huge;
  while (huge.size() < 3 * kIngestReplyCap) huge += "€";
  orvo_.push_reply(HttpReply::text("x" + huge, 500));
  const auto stored_outcome = run_ingest_pipeline(pipeline_, kPurchase);
  const auto* stored = stored_of(stored_outcome);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->status, ForwardStatus::Failed);
  // The detail keeps 200 characters of the body: the leading "x" plus 199 three-byte characters,
  // which is 199 * 3 bytes.
  EXPECT_EQ(stored->detail, "HTTP 500 x" + huge.substr(0, 199 * 3));
  // The whole log entry must be valid UTF-8, so no partial character from the cut may reach the
  // store.
  EXPECT_TRUE(core::is_valid_utf8(deliveries().back()));

  // A body that ends inside a character right at the cut.
  orvo_.push_reply(HttpReply::text("\xe2\x82", 500));
  const auto split = run_ingest_pipeline(pipeline_, kPurchase);
  ASSERT_NE(stored_of(split), nullptr);
  // The incomplete character at the end of the body is stored as one replacement character instead
  // of its raw bytes.
  EXPECT_EQ(stored_of(split)->detail, "HTTP 500 \ufffd");
  // A 2xx reply drops its body even when the body is huge, so the detail is only "HTTP 202".
  orvo_.push_reply(HttpReply::text(huge, 202));
  const auto sent = run_ingest_pipeline(pipeline_, kPurchase);
  ASSERT_NE(stored_of(sent), nullptr);
  EXPECT_EQ(stored_of(sent)->detail, "HTTP 202");
}

TEST_F(IngestPipelineTest, NoReplyIsAFailedDeliveryWithTheClientsText) {
  // A stalled server: the client's overall time-out ends the call.
  auto options = ingest_client_options();
  // A short overall time-out, paired with a fake that holds the request for 10s below, makes the
  // client give up well before the server answers.
  options.timeout = 300ms;
  pipeline_ = make_pipeline(options);
  pair();
  orvo_.hold_requests(10s);
  const auto stalled_outcome = run_ingest_pipeline(pipeline_, kPurchase);
  const auto* stalled = stored_of(stalled_outcome);
  // The held request is released only after the pipeline has returned, so the stall lasts for the
  // whole call.
  orvo_.release();
  ASSERT_NE(stalled, nullptr);
  EXPECT_EQ(stalled->status, ForwardStatus::Failed);
  EXPECT_TRUE(stalled->detail.starts_with("timeout")) << stalled->detail;

  // Nobody listens at the address.
  std::string refused_base;
  {
    // The server is destroyed as the scope ends, leaving a base address that nothing listens on.
    j4::testing::TestHttpServer gone;
    refused_base = gone.base_url();
  }
  pair(true, refused_base);
  const auto refused_outcome = run_ingest_pipeline(pipeline_, kPurchase);
  const auto* refused = stored_of(refused_outcome);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->status, ForwardStatus::Failed);
  EXPECT_TRUE(refused->detail.starts_with("unreachable")) << refused->detail;
  // Both rows in the table, the timed-out one and the refused one, ended FAILED.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"FAILED", "FAILED"}));

  // A call cut short at close says so once.
  pair();
  // The stop is requested before the call, so the forwarding is cut short and recorded as
  // "cancelled" in a single log entry.
  core::StopSignal cancelled;
  cancelled.request_stop();
  pipeline_.cancel = &cancelled;
  const auto cut_outcome = run_ingest_pipeline(pipeline_, kPurchase);
  ASSERT_NE(stored_of(cut_outcome), nullptr);
  EXPECT_EQ(stored_of(cut_outcome)->detail, "cancelled");
  EXPECT_EQ(deliveries().back(), "FAILED cancelled");
}

// The trigger makes any insert titled "broken" fail with a "database is locked" error. With a
// paired device, store_captured must store the other rows as PENDING in batch order and return one
// result per input.
TEST_F(IngestPipelineTest, ABatchIsStoredWaitingInOrderAndAFailedInsertLeavesTheOthers) {
  ASSERT_TRUE(db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON tracked_notifications WHEN NEW.title = 'broken' "
      "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
  const std::vector<CapturedNotification> batch{kPurchase,
                                                {"org.app", "App", "broken", "", 2},
                                                {"org.app", "App", " ", "", 3},
                                                {"org.app", "App", "", "só texto", 4}};
  // Paired: each waits for its call.
  pair();
  // The last argument is the time used for any log rows. In this paired case none are written,
  // since every stored row waits for its call.
  auto stored = store_captured(store_, batch, 5);
  ASSERT_TRUE(stored) << stored.error().display();
  // skipped stays empty because the pairing row asks for a call.
  EXPECT_EQ(stored->skipped, std::nullopt);
  auto* rows = &stored->rows;
  ASSERT_EQ(rows->size(), 4u);
  ASSERT_TRUE((*rows)[0] && *(*rows)[0]);
  ASSERT_FALSE((*rows)[1]);
  EXPECT_NE((*rows)[1].error().display().find("database is locked"), std::string::npos);
  ASSERT_TRUE((*rows)[2]);
  EXPECT_EQ(*(*rows)[2], std::nullopt);  // blank: neither stored nor sent
  ASSERT_TRUE((*rows)[3] && *(*rows)[3]);
  // Row ids grow in batch order, so the last notification's id is above the first one's.
  EXPECT_LT(**(*rows)[0], **(*rows)[3]);
  // The blank-titled row is absent. The text-only notification with an empty title is stored as
  // SYSTEM with no amount, so coalesce shows '-'.
  EXPECT_EQ(
      column("SELECT title || '|' || category || '|' || coalesce(extracted_amount, '-') ||"
             " '|' || forward_status FROM tracked_notifications ORDER BY id"),
      (std::vector<std::string>{"Compra aprovada|PURCHASE|42.9|PENDING", "|SYSTEM|-|PENDING"}));
  EXPECT_EQ(count("ingest_logs"), "0");
  EXPECT_TRUE(orvo_.requests().empty());

  // Forwarding a stored row sends what was stored.
  const auto forwarded = forward_stored(pipeline_, **(*rows)[0]);
  ASSERT_NE(stored_of(forwarded), nullptr);
  EXPECT_EQ(stored_of(forwarded)->notification, kPurchase);
  EXPECT_EQ(stored_of(forwarded)->category, Category::Purchase);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"SENT", "PENDING"}));
  EXPECT_EQ(orvo_.bodies().at(0)["notifications"][0]["title"], "Compra aprovada");
  // An id with no stored row gives an error.
  EXPECT_FALSE(forward_stored(pipeline_, 999));  // no such row
}

// Rows that need no call are recorded as their forwarding would record them,
// in the batch's transaction: no backlog of them forms, and none can end
// "cancelled" at close.
TEST_F(IngestPipelineTest, ABatchThePairingRowAsksNoCallForIsStoredSkippedWithItsDeliveries) {
  // Every case makes the batch skip forwarding for a different reason. Skipped rows must still be
  // written one by one, and a refused insert of either table must drop only its own notification.
  const struct {
    const char* name;
    std::optional<core::store::IngestConfig> config;
    SkipReason reason;
  } cases[] = {
      {"no pairing row", std::nullopt, SkipReason::DeviceNotPaired},
      {"not paired", core::store::IngestConfig{"http://x", kDevice, "", true, false},
       SkipReason::DeviceNotPaired},
      {"paused", core::store::IngestConfig{"http://x", kDevice, "", false, true},
       SkipReason::ForwardingDisabled},
      {"no base address", core::store::IngestConfig{" ", kDevice, "", true, true},
       SkipReason::IncompleteConfig},
  };
  // One trigger refuses the notification titled "broken", and the other refuses only the log row
  // of "broken log".
  ASSERT_TRUE(db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON tracked_notifications WHEN NEW.title = 'broken' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER refuse_log BEFORE INSERT ON ingest_logs WHEN NEW.title = 'broken log' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  secrets_.put(kDevice, kToken);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        db().exec("DELETE FROM ingest_config; DELETE FROM tracked_notifications; "
                  "DELETE FROM ingest_logs"));
    if (c.config) {
      ASSERT_TRUE(core::store::save_ingest_config(store_, *c.config));
    }
    const int reads_before = secrets_.reads;
    const std::vector<CapturedNotification> batch{kPurchase,
                                                  {"org.app", "App", "broken", "", 2},
                                                  {"org.app", "App", "broken log", "", 3},
                                                  {"org.app", "App", " ", "", 4},
                                                  {"org.app", "App", "último", "", 5}};
    // at_ms 77 is the time written on every log row of this batch.
    auto stored = store_captured(store_, batch, 77);
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->skipped, c.reason);
    ASSERT_EQ(stored->rows.size(), 5u);
    EXPECT_TRUE(stored->rows[0] && *stored->rows[0]);
    EXPECT_FALSE(stored->rows[1]);
    // Its deliveries row refused: the notification goes with it.
    EXPECT_FALSE(stored->rows[2]);
    EXPECT_EQ(stored->rows[3].value_or(0), std::nullopt);
    EXPECT_TRUE(stored->rows[4] && *stored->rows[4]);
    // The log detail for each skipped row is the reason's code, and it is the same for every row
    // of the batch.
    const std::string code(skip_reason_code(c.reason));
    EXPECT_EQ(column("SELECT title || ' ' || forward_status FROM tracked_notifications ORDER BY "
                     "id"),
              (std::vector<std::string>{"Compra aprovada SKIPPED", "último SKIPPED"}));
    EXPECT_EQ(column("SELECT title || ' ' || at_ms || ' ' || status || ' ' || detail FROM "
                     "ingest_logs ORDER BY id"),
              (std::vector<std::string>{"Compra aprovada 77 SKIPPED " + code,
                                        "último 77 SKIPPED " + code}));
    EXPECT_EQ(secrets_.reads, reads_before);
  }
  EXPECT_TRUE(orvo_.requests().empty());

  // The outcome of such a row, as stored.
  const auto first = column("SELECT CAST(id AS TEXT) FROM tracked_notifications ORDER BY id").at(0);
  // recorded_outcome rebuilds the Stored outcome of a stored row from its id, with the given
  // status and detail. For an unknown id it returns an error.
  const auto outcome =
      recorded_outcome(store_, std::stoll(first), ForwardStatus::Skipped, "incomplete_config");
  ASSERT_NE(stored_of(outcome), nullptr);
  EXPECT_EQ(stored_of(outcome)->notification, kPurchase);
  EXPECT_EQ(stored_of(outcome)->category, Category::Purchase);
  EXPECT_DOUBLE_EQ(stored_of(outcome)->amount.value_or(0), 42.9);
  EXPECT_FALSE(recorded_outcome(store_, 999, ForwardStatus::Skipped, "x"));
}

// With no fixed token slot or user, make_slot builds a slot from the device id in the current
// pairing row. Changing the pairing to dev-2 must therefore send dev-2's own token.
TEST_F(IngestPipelineTest, AForwardingFollowsThePairingRowsDeviceToItsToken) {
  pipeline_.token_slot = nullptr;
  pipeline_.token_user.clear();
  pipeline_.make_slot = secrets_.slot_maker();
  pair();
  secrets_.put("dev-2", "orvo_other");
  EXPECT_EQ(stored_of(run_ingest_pipeline(pipeline_, kPurchase))->status, ForwardStatus::Sent);
  // The second call reads the new pairing row, so both the target and the token follow the new
  // device.
  ASSERT_TRUE(core::store::save_ingest_config(store_, {orvo_.base_url(), "dev-2", "", true, true}));
  EXPECT_EQ(stored_of(run_ingest_pipeline(pipeline_, kPurchase))->status, ForwardStatus::Sent);
  const auto requests = orvo_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("x-j4-ingest-token"), std::string(kToken));
  EXPECT_EQ(requests[1].target, "/public/v1/notifications/ingest/dev-2");
  EXPECT_EQ(requests[1].header("x-j4-ingest-token"), "orvo_other");
}

TEST_F(IngestPipelineTest, ABlankTitleIsLeftOutOfTheBodyButTheNotificationIsStoredAndSent) {
  pair();
  // A blank title and an empty app label leave their keys out of the JSON item. The text-only
  // notification is still stored, sent and classed as SYSTEM.
  const auto stored_outcome = run_ingest_pipeline(pipeline_, {"app", "", " ", "só texto", 0});
  const auto* stored = stored_of(stored_outcome);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->status, ForwardStatus::Sent);
  const auto bodies = orvo_.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const auto& item = bodies[0]["notifications"][0];
  EXPECT_FALSE(item.contains("title"));
  EXPECT_FALSE(item.contains("appLabel"));
  EXPECT_EQ(item["text"], "só texto");
  EXPECT_EQ(item["category"], "SYSTEM");
}

// Each store failure returns an error, and everything already done before it stays in place.
TEST_F(IngestPipelineTest, StoreFailuresAreErrorsAndLeaveWhatWasDoneBefore) {
  pair();
  // The log insert fails: the status and the log row are written together,
  // so the row still waits and is failed later with its log row.
  ASSERT_TRUE(db().exec("DROP TABLE ingest_logs"));
  // The POST is made, but recording its result fails. The row's status and log row are written
  // together, so the row stays PENDING.
  auto outcome = run_ingest_pipeline(pipeline_, kPurchase);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(statuses(), std::vector<std::string>{"PENDING"});
  EXPECT_EQ(orvo_.requests().size(), 1u);

  // The pairing cannot be read: the row stays PENDING and nothing is sent.
  ASSERT_TRUE(db().exec("DROP TABLE ingest_config"));
  orvo_.server().clear_requests();
  // The new row is inserted PENDING, but without a readable pairing no request is made and an
  // error is returned.
  EXPECT_FALSE(run_ingest_pipeline(pipeline_, kPurchase));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"PENDING", "PENDING"}));
  EXPECT_TRUE(orvo_.requests().empty());

  // The insert fails: nothing at all.
  ASSERT_TRUE(db().exec("DROP TABLE tracked_notifications"));
  // With the notifications table gone, the first insert fails and the pipeline returns an error.
  EXPECT_FALSE(run_ingest_pipeline(pipeline_, kPurchase));
}

}  // namespace
}  // namespace j4::capture
