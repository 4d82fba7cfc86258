#include "capture/ingest_pipeline.hpp"

#include <array>

#include "capture/classification.hpp"
#include "capture/orvo_ingest_request.hpp"
#include "core/store/ingest_config.hpp"
#include "core/util/enum_names.hpp"
#include "core/util/text.hpp"

namespace j4::capture {
namespace {

namespace http = core::http;
using core::store::ForwardStatus;

constexpr std::array<std::string_view, 3> kSkipReasonCodes{
    "device_not_paired", "forwarding_disabled", "incomplete_config"};

std::optional<SkipReason> not_ready(const core::store::IngestConfig& config,
                                    const std::optional<std::string>& token) {
  if (!config.paired) return SkipReason::DeviceNotPaired;
  if (!config.active) return SkipReason::ForwardingDisabled;
  if (core::is_blank(config.base_url) || core::is_blank(config.device_id) || !token ||
      core::is_blank(*token)) {
    return SkipReason::IncompleteConfig;
  }
  return std::nullopt;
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
        reply.body.append(chunk.substr(0, kIngestReplyCap - reply.body.size()));
        cut = reply.body.size() >= kIngestReplyCap;
        return !cut;
      },
      [&](long code, const std::vector<http::Header>&) { status = code; });
  if (result) {
    reply.status = result->status;
    return reply;
  }
  if (cut && status && result.error().kind == http::ErrorKind::Cancelled) {
    reply.status = *status;
    return reply;
  }
  return std::unexpected(std::move(result.error()));
}

// The HTTP client's description of a failed call.
std::string transport_detail(const http::HttpError& error) {
  std::string detail(http::error_kind_name(error.kind));
  if (!error.detail.empty()) detail += ": " + error.detail;
  return detail;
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
  request.cancel = pipeline.cancel;
  auto reply = send_capped(pipeline.client, request);
  if (!reply) return {ForwardStatus::Failed, transport_detail(reply.error())};
  return read_ingest_reply(reply->status, reply->body);
}

core::Result<std::int64_t> insert_notification(core::store::LocalStore& store,
                                               const CapturedNotification& n,
                                               core::store::Category category,
                                               std::optional<double> amount) {
  auto insert = store.connection().prepare(
      "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
      "posted_at_ms, extracted_amount, forward_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  auto bound = core::store::first_failure({
      insert->bind_text(1, n.source_app),
      insert->bind_text(2, n.app_label),
      insert->bind_text(3, n.title),
      insert->bind_text(4, n.text),
      insert->bind_text(5, core::store::category_name(category)),
      insert->bind_int64(6, n.posted_at_ms),
      insert->bind_optional_double(7, amount),
      insert->bind_text(8, core::store::forward_status_name(ForwardStatus::Pending)),
  });
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (auto ran = insert->run(); !ran) return std::unexpected(std::move(ran.error()));
  return store.connection().last_insert_rowid();
}

core::Status record_attempt(IngestPipeline& pipeline, std::int64_t row_id,
                            const CapturedNotification& n, const IngestAttempt& attempt) {
  auto& db = pipeline.store->connection();
  auto update = db.prepare("UPDATE tracked_notifications SET forward_status = ?2 WHERE id = ?1");
  if (!update) return std::unexpected(std::move(update.error()));
  auto bound = core::store::first_failure({
      update->bind_int64(1, row_id),
      update->bind_text(2, core::store::forward_status_name(attempt.status)),
  });
  if (!bound) return bound;
  if (auto ran = update->run(); !ran) return ran;

  auto log = db.prepare(
      "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!log) return std::unexpected(std::move(log.error()));
  bound = core::store::first_failure({
      log->bind_text(1, n.source_app),
      log->bind_text(2, n.title),
      log->bind_int64(3, pipeline.clock->wall_ms()),
      log->bind_text(4, core::store::forward_status_name(attempt.status)),
      log->bind_text(5, attempt.detail),
  });
  if (!bound) return bound;
  return log->run();
}

}  // namespace

http::ClientOptions ingest_client_options() {
  http::ClientOptions options;
  options.timeout = kIngestTimeout;
  options.non_2xx_is_error = false;
  options.use_env_proxy = true;
  options.redirects = http::RedirectPolicy::Follow;
  options.max_redirects = 10;
  return options;
}

IngestAttempt read_ingest_reply(long status, std::string_view body) {
  if (status >= 200 && status <= 299) {
    return {ForwardStatus::Sent, "HTTP " + std::to_string(status)};
  }
  const std::string detail =
      "HTTP " + std::to_string(status) + " " + first_characters(body, kDetailBodyChars);
  return {ForwardStatus::Failed, std::string(core::trim(detail))};
}

std::string_view skip_reason_code(SkipReason reason) {
  return core::enum_name(kSkipReasonCodes, reason);
}

core::Result<IngestOutcome> run_ingest_pipeline(IngestPipeline& pipeline,
                                                const CapturedNotification& notification) {
  const auto category =
      classify_notification(notification.source_app, notification.title, notification.text);
  const auto amount = extract_amount(notification.title, notification.text);
  if (core::is_blank(notification.title) && core::is_blank(notification.text)) {
    return ingest_outcome::Empty{};
  }

  auto row_id = insert_notification(*pipeline.store, notification, category, amount);
  if (!row_id) return std::unexpected(std::move(row_id.error()));
  auto config = core::store::load_ingest_config(*pipeline.store);
  if (!config) return std::unexpected(std::move(config.error()));
  const std::optional<std::string> token =
      pipeline.token_slot ? pipeline.token_slot->get() : std::nullopt;

  IngestAttempt attempt;
  if (auto reason = not_ready(*config, token)) {
    attempt = {ForwardStatus::Skipped, std::string(skip_reason_code(*reason))};
  } else {
    attempt = forward(pipeline, *config, *token, notification, category);
  }
  if (auto recorded = record_attempt(pipeline, *row_id, notification, attempt); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return ingest_outcome::Stored{*row_id, notification,   category,
                                amount,  attempt.status, std::move(attempt.detail)};
}

}  // namespace j4::capture
