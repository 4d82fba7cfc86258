/*
 * Takes a captured notification from classification through the local store to a single HTTP POST
 * and its recorded delivery. store_captured classifies a batch outside the transaction, then reads
 * the pairing row under an immediate transaction and inserts each row either skipped or pending.
 * forward_stored later reads the row, then reads the pairing and the token through read_readiness
 * under the shared pairing lock. It posts only when no skip reason applies, and records the
 * outcome with busy retries. The token slot and its user name are cached in the pipeline, and
 * read_token replaces them when the pairing names another device id.
 */
#include "capture/ingest_pipeline.hpp"

#include <array>

#include "capture/classification.hpp"
#include "capture/ingest_rows.hpp"
#include "capture/orvo_ingest_request.hpp"
#include "core/log/log.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/transaction.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/text.hpp"

namespace j4::capture {
namespace {

namespace http = core::http;
using core::store::ForwardStatus;

constexpr const char* kPipelineLogTarget = "j4_workspace_suite::app";

// Used when a read of a row id succeeds but finds no row, in both recorded_outcome and
// forward_stored.
core::Error gone(std::int64_t row_id) {
  return core::Error::message("stored notification " + std::to_string(row_id) + " is gone");
}

// Listed in the order of SkipReason's values 0, 1 and 2; skip_reason_code looks a reason up here
// through enum_name.
constexpr std::array<std::string_view, 3> kSkipReasonCodes{
    "device_not_paired", "forwarding_disabled", "incomplete_config"};

// The pairing of one forwarding, and its token when the pairing is paired
// and active (never read otherwise).
struct Readiness {
  core::store::IngestConfig config;
  std::optional<std::string> token;
  std::optional<SkipReason> skip;
};

std::optional<std::string> read_token(IngestPipeline& pipeline, const std::string& device_id) {
  // A slot is made only when a maker is set and no slot is cached or the cached one belongs to
  // another device. For example, after re-pairing from device A to device B, the next read
  // replaces A's slot with B's. Without a maker, the cached slot is used as it stands.
  if (pipeline.make_slot && (!pipeline.token_slot || pipeline.token_user != device_id)) {
    pipeline.token_slot = pipeline.make_slot(device_id);
    pipeline.token_user = device_id;
  }
  return pipeline.token_slot ? pipeline.token_slot->get() : std::nullopt;
}

core::Result<Readiness> read_readiness(IngestPipeline& pipeline) {
  // The lock is held until the function returns, so the row and the token read below belong to the
  // same pairing even while another pipeline changes it.
  const auto held = hold_pairing(pipeline);
  auto config = core::store::load_ingest_config(*pipeline.store);
  if (!config) return std::unexpected(std::move(config.error()));
  Readiness ready{std::move(*config), std::nullopt, std::nullopt};
  ready.skip = pairing_skip_reason(ready.config);
  if (!ready.skip) {
    ready.token = read_token(pipeline, ready.config.device_id);
    // A paired, active row with a missing or blank token still sends nothing, recorded as
    // IncompleteConfig.
    if (!ready.token || core::is_blank(*ready.token)) ready.skip = SkipReason::IncompleteConfig;
  }
  return ready;
}

struct Reply {
  long status = 0;
  std::string body;  // at most kIngestReplyCap bytes
};

// Sends `request` and reads at most kIngestReplyCap bytes of the reply body:
// a longer body is cut there and the rest is not read.
http::HttpResult<Reply> send_capped(const http::Client& client, const http::Request& request) {
  Reply reply;
  bool cut = false;
  std::optional<long> status;
  auto result = client.stream(
      request,
      [&](std::string_view chunk) {
        // substr clips each chunk to the room left under the cap. For example, with 65,530 bytes
        // held and a 100-byte chunk, only 6 bytes are appended, reaching 65,536. Returning false
        // then stops the stream.
        reply.body.append(chunk.substr(0, kIngestReplyCap - reply.body.size()));
        cut = reply.body.size() >= kIngestReplyCap;
        return !cut;
      },
      [&](long code, const std::vector<http::Header>&) { status = code; });
  if (result) {
    reply.status = result->status;
    return reply;
  }
  // A stream stopped by the cap ends as a Cancelled error. If a status had arrived, it still
  // counts as a reply with the body read so far. Any other error, or a cut with no status, is
  // returned as a transport failure.
  if (cut && status && result.error().kind == http::ErrorKind::Cancelled) {
    reply.status = *status;
    return reply;
  }
  return std::unexpected(std::move(result.error()));
}

// The first `count` characters of the lossy UTF-8 decoding of `bytes`, so
// that a sequence cut by the cap is never stored.
std::string first_characters(std::string_view bytes, std::size_t count) {
  return std::string(core::first_code_points(core::decode_utf8_lossy(bytes), count));
}

IngestAttempt forward(IngestPipeline& pipeline, const core::store::IngestConfig& config,
                      const std::string& token, const CapturedNotification& notification,
                      core::store::Category category) {
  http::Request request;
  request.method = "POST";
  request.url = orvo_ingest_url(config.base_url, config.device_id);
  request.headers = {{"content-type", "application/json"},
                     {"accept", "application/json"},
                     {std::string(kIngestTokenHeader), token}};
  request.body = orvo_ingest_body(notification, category);
  // Sharing the pipeline's stop signal lets a close end a call that is in flight.
  request.cancel = pipeline.cancel;
  auto reply = send_capped(pipeline.client, request);
  // A transport failure becomes a FAILED attempt with the client's description rather than an
  // error, so it is still recorded.
  if (!reply) return {ForwardStatus::Failed, http::describe_error(reply.error())};
  return read_ingest_reply(reply->status, reply->body);
}

CapturedNotification as_captured(const core::store::TrackedNotification& row) {
  return {row.source_app, row.app_label, row.title, row.text, row.posted_at_ms};
}

ingest_outcome::Stored outcome_of(const core::store::TrackedNotification& row,
                                  IngestAttempt attempt) {
  // The outcome reports the row as it was read from the store, not the original capture, together
  // with the attempt's status and detail.
  return {row.id,         as_captured(row),         row.category, row.extracted_amount,
          attempt.status, std::move(attempt.detail)};
}

struct Classified {
  core::store::Category category = core::store::Category::System;
  std::optional<double> amount;
};

// The category and amount of `n`, or nullopt when its title and text are
// both blank: it is then neither stored nor sent.
std::optional<Classified> classify(const CapturedNotification& n) {
  // Only a notification whose title and text are both blank is dropped; a blank title with some
  // text is still stored.
  if (core::is_blank(n.title) && core::is_blank(n.text)) return std::nullopt;
  return Classified{classify_notification(n.source_app, n.title, n.text),
                    extract_amount(n.title, n.text)};
}

}  // namespace

http::ClientOptions ingest_client_options() {
  http::ClientOptions options;
  options.timeout = kIngestTimeout;
  // Every status is handed back as a reply, so read_ingest_reply alone decides what counts as
  // sent.
  options.non_2xx_is_error = false;
  options.use_env_proxy = true;
  options.redirects = http::RedirectPolicy::Follow;
  options.max_redirects = 10;
  return options;
}

IngestAttempt read_ingest_reply(long status, std::string_view body) {
  // Any 2xx status counts as sent. For example, 202 gives Sent with "HTTP 202".
  if (status >= 200 && status <= 299) {
    return {ForwardStatus::Sent, "HTTP " + std::to_string(status)};
  }
  // For example, 401 with body {"error":"x"} gives "HTTP 401 {"error":"x"}". For 500 with an empty
  // body, the trailing space is trimmed away, leaving "HTTP 500".
  const std::string detail =
      "HTTP " + std::to_string(status) + " " + first_characters(body, kDetailBodyChars);
  return {ForwardStatus::Failed, std::string(core::trim(detail))};
}

std::unique_lock<std::mutex> hold_pairing(const IngestPipeline& pipeline) {
  // A default unique_lock owns no mutex, so callers hold the result the same way whether or not a
  // lock is shared.
  if (!pipeline.pairing_lock) return {};
  return std::unique_lock(*pipeline.pairing_lock);
}

std::string_view skip_reason_code(SkipReason reason) {
  return core::enum_name(kSkipReasonCodes, reason);
}

const core::store::RetryDeadline& store_deadline(const IngestPipeline& pipeline) {
  // One function-local static, never set, serves every pipeline that has no deadline, so their
  // retries go on while the lock is held.
  static const core::store::RetryDeadline kNever;
  return pipeline.store_deadline != nullptr ? *pipeline.store_deadline : kNever;
}

std::optional<SkipReason> pairing_skip_reason(const core::store::IngestConfig& config) {
  // The order of the checks decides which reason a row shows when several apply. For example, an
  // unpaired row that is also inactive is DeviceNotPaired.
  if (!config.paired) return SkipReason::DeviceNotPaired;
  if (!config.active) return SkipReason::ForwardingDisabled;
  if (core::is_blank(config.base_url) || core::is_blank(config.device_id)) {
    return SkipReason::IncompleteConfig;
  }
  return std::nullopt;
}

core::Result<std::optional<SkipReason>> current_skip_reason(IngestPipeline& pipeline) {
  auto ready = read_readiness(pipeline);
  if (!ready) return std::unexpected(std::move(ready.error()));
  return ready->skip;
}

core::Result<StoredBatch> store_captured(core::store::LocalStore& store,
                                         std::span<const CapturedNotification> notifications,
                                         std::int64_t at_ms) {
  // Classified before the write lock is taken, so that the lock is held only
  // for the inserts.
  std::vector<std::optional<Classified>> classified;
  classified.reserve(notifications.size());
  for (const auto& notification : notifications) classified.push_back(classify(notification));

  StoredBatch batch;
  batch.rows.reserve(notifications.size());
  // Immediate mode asks for the write lock at begin, so a busy store can fail here, and the
  // caller's retry then repeats the whole batch.
  auto transaction =
      core::store::Transaction::begin(store.connection(), core::store::TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  // Read under the write lock: no pairing change comes between it and the rows.
  auto config = core::store::load_ingest_config(store);
  if (!config) return std::unexpected(std::move(config.error()));
  batch.skipped = pairing_skip_reason(*config);
  for (std::size_t i = 0; i < notifications.size(); ++i) {
    if (!classified[i]) {
      // A blank notification keeps its place as nullopt, so rows stays index-aligned with
      // notifications.
      batch.rows.emplace_back(std::nullopt);
      continue;
    }
    const auto& [category, amount] = *classified[i];
    auto row_id = batch.skipped
                      ? insert_skipped_notification(store, notifications[i], category, amount,
                                                    skip_reason_code(*batch.skipped), at_ms)
                      : insert_pending_notification(store, notifications[i], category, amount);
    // Some failures (a full disk, say) end the transaction inside SQLite: the
    // rows before it are gone with it.
    if (!row_id && store.connection().autocommit()) {
      return std::unexpected(std::move(row_id.error()));
    }
    batch.rows.emplace_back(std::move(row_id));
  }
  // A failed commit fails the whole batch, so no row id from it is handed on for forwarding.
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return batch;
}

core::Result<IngestOutcome> recorded_outcome(core::store::LocalStore& store, std::int64_t row_id,
                                             ForwardStatus status, std::string detail) {
  auto row = read_stored_notification(store, row_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // A read that succeeds but finds no row means the row is no longer in the store.
  if (!*row) return std::unexpected(gone(row_id));
  return outcome_of(**row, {status, std::move(detail)});
}

core::Result<IngestOutcome> forward_stored(IngestPipeline& pipeline, std::int64_t row_id) {
  auto row = read_stored_notification(*pipeline.store, row_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(gone(row_id));
  const core::store::TrackedNotification& stored = **row;
  auto ready = read_readiness(pipeline);
  if (!ready) return std::unexpected(std::move(ready.error()));

  IngestAttempt attempt;
  // A skip is recorded like any other outcome, with the reason's code as its detail, so a row
  // stored PENDING still ends with a deliveries row.
  if (ready->skip) {
    attempt = {ForwardStatus::Skipped, std::string(skip_reason_code(*ready->skip))};
  } else {
    attempt = forward(pipeline, ready->config, *ready->token, as_captured(stored), stored.category);
  }
  // Known now: a busy store must not lose it, nor make it be sent again.
  auto recorded = core::store::retry_while_busy(
      pipeline.store->connection(), store_deadline(pipeline),
      [&] {
        // The attempt was made once, before this loop; only the write is retried, so a busy store
        // never repeats the POST. The time is read again on each try.
        return record_delivery(*pipeline.store, row_id, stored.source_app, stored.title,
                               attempt.status, attempt.detail, pipeline.clock->wall_ms());
      },
      [](const core::Error& busy) {
        log::warn(kPipelineLogTarget,
                  "the database is busy; a delivery's outcome waits to be recorded: {}",
                  busy.display());
      });
  if (!recorded) return std::unexpected(std::move(recorded.error()));
  return outcome_of(stored, std::move(attempt));
}

core::Result<IngestOutcome> run_ingest_pipeline(IngestPipeline& pipeline,
                                                const CapturedNotification& notification) {
  const auto classified = classify(notification);
  // A blank notification is neither stored nor forwarded, and nothing is logged.
  if (!classified) return ingest_outcome::Empty{};
  // The notification is inserted pending whatever the pairing says; forward_stored then records a
  // skip if the pairing gives one.
  auto row_id = insert_pending_notification(*pipeline.store, notification, classified->category,
                                            classified->amount);
  if (!row_id) return std::unexpected(std::move(row_id.error()));
  return forward_stored(pipeline, *row_id);
}

}  // namespace j4::capture
