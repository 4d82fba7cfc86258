#pragma once
// The ingest pipeline: one notification is classified, stored in the local
// history and, when this computer is paired with ORVO and forwarding is on,
// posted once to ORVO's ingest endpoint; every stored notification ends
// "SENT", "FAILED" or "SKIPPED" with one row in the deliveries log.
//
// The ingest threads (ingest_runtime.hpp) run it in two halves: a
// notification is stored as soon as it is taken (store_captured), and
// forwarded later, in the order it was stored (forward_stored). When the
// pairing row already says that nothing is to be sent (not paired, forwarding
// off, no address or device id), it is stored "SKIPPED" with its deliveries
// row at once; otherwise it is stored "PENDING", and the pairing row and the
// token are read afresh for its forwarding, so a change of the pairing
// applies to the next notification forwarded.
//
// Writes that another connection's lock holds up are tried again until the
// pipeline's deadline (core/store/busy_retry.hpp), so that neither a captured
// notification nor a known outcome is lost to a busy store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/captured_notification.hpp"
#include "core/http/http_client.hpp"
#include "core/secret/secret_slot.hpp"
#include "core/store/busy_retry.hpp"
#include "core/store/ingest_config.hpp"
#include "core/store/local_store.hpp"
#include "core/store/text_enums.hpp"
#include "core/util/clock.hpp"
#include "core/util/error.hpp"
#include "core/util/stop_signal.hpp"

namespace j4::capture {

inline constexpr std::chrono::milliseconds kIngestTimeout{10000};
// The most of ORVO's reply body that is read; the detail keeps less.
inline constexpr std::size_t kIngestReplyCap = 64 * 1024;
// Characters (code points) of a failed reply's body kept in the detail.
inline constexpr std::size_t kDetailBodyChars = 200;

// The ingest client: 10 s per call, every status handed back as a reply, the
// environment's proxy honoured, up to 10 redirects followed.
core::http::ClientOptions ingest_client_options();

// Makes the credential-store slot of a user name (the process-wide store's
// unless a test says otherwise).
using SecretSlotMaker = std::function<std::unique_ptr<core::secret::SecretSlot>(std::string user)>;

struct IngestPipeline {
  core::http::Client client;
  // The ingest-token slot and its user name (the device id it was made for).
  std::unique_ptr<core::secret::SecretSlot> token_slot;
  std::string token_user;
  // The thread's own connection; it outlives the pipeline.
  core::store::LocalStore* store = nullptr;
  const core::Clock* clock = &core::SystemClock::instance();
  // When given and set, a call in flight ends at once as a transport failure,
  // and a later one fails so without being made.
  const core::StopSignal* cancel = nullptr;
  // When set, a forwarding makes the slot of the device id the pairing row
  // names whenever that is not token_user, so that a pipeline follows the
  // pairing changes another one makes.
  SecretSlotMaker make_slot;
  // When set, held while a pairing is read with its token and while it is
  // changed, by every pipeline that shares it, so that no forwarding reads a
  // row and a token of two different pairings.
  std::shared_ptr<std::mutex> pairing_lock;
  // When given, when the retries of its writes that the store answers busy
  // end (a close sets it); without one they go on while the lock is held.
  const core::store::RetryDeadline* store_deadline = nullptr;
};

// The deadline of the pipeline's retries: its own, or one that is never set.
const core::store::RetryDeadline& store_deadline(const IngestPipeline& pipeline);

// The pipeline's pairing lock, held until the returned lock goes (nothing
// when it has none).
std::unique_lock<std::mutex> hold_pairing(const IngestPipeline& pipeline);

enum class SkipReason : std::uint8_t {
  DeviceNotPaired = 0,     // no pairing row, or it is not paired
  ForwardingDisabled = 1,  // the row's active flag is off
  IncompleteConfig = 2,    // blank base address or device id, or no token
};

// "device_not_paired", "forwarding_disabled", "incomplete_config".
std::string_view skip_reason_code(SkipReason reason);

// The reason to send nothing that the pairing row alone gives, tested in this
// order: not paired, forwarding off, a blank base address or device id;
// nothing when only the token is left to check.
std::optional<SkipReason> pairing_skip_reason(const core::store::IngestConfig& config);

// The reason to send nothing that the pairing gives now, its token included
// (read only for a paired, active pairing); nothing when a notification would
// be sent. Fails with the store's error.
core::Result<std::optional<SkipReason>> current_skip_reason(IngestPipeline& pipeline);

namespace ingest_outcome {
// Title and text were both blank: nothing stored, nothing sent.
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};
struct Stored {
  std::int64_t row_id = 0;
  CapturedNotification notification;
  core::store::Category category = core::store::Category::System;
  std::optional<double> amount;
  core::store::ForwardStatus status = core::store::ForwardStatus::Pending;
  std::string detail;  // as logged in ingest_logs
  friend bool operator==(const Stored&, const Stored&) = default;
};
}  // namespace ingest_outcome

using IngestOutcome = std::variant<ingest_outcome::Empty, ingest_outcome::Stored>;

// What one delivery attempt came to: its status and the detail logged.
struct IngestAttempt {
  core::store::ForwardStatus status = core::store::ForwardStatus::Pending;
  std::string detail;
  friend bool operator==(const IngestAttempt&, const IngestAttempt&) = default;
};

// What ORVO's reply of `status` with `body` (at most kIngestReplyCap bytes of
// it) comes to: "SENT" with "HTTP <status>" for a 2xx status; else "FAILED"
// with "HTTP <status> " and the first kDetailBodyChars characters of the
// body's lossy UTF-8 decoding, trimmed of white space at both ends.
IngestAttempt read_ingest_reply(long status, std::string_view body);

// What storing one notification of a batch came to: its row id; nullopt
// when its title and text were both blank (nothing was stored); or the
// store's error for its insert.
using StoredRow = core::Result<std::optional<std::int64_t>>;

struct StoredBatch {
  std::vector<StoredRow> rows;  // one for each notification, in order
  // Set when the pairing row gave a reason to send nothing: every row was
  // stored "SKIPPED" with it, beside its deliveries row. Otherwise every row
  // waits, "PENDING", for its forwarding.
  std::optional<SkipReason> skipped;
};

// Classifies each notification, extracts its amount, reads the pairing row
// and stores each notification, in order and all in one transaction:
// "SKIPPED" with its deliveries row (at `at_ms`, the reason's code as the
// detail) when pairing_skip_reason gives a reason, "PENDING" otherwise. A
// notification whose insert fails is left out and the others are stored.
// Fails (nothing stored) when the pairing row cannot be read, or the
// transaction cannot begin, is ended by SQLite, or cannot commit. Tries once:
// callers retry a busy store.
core::Result<StoredBatch> store_captured(core::store::LocalStore& store,
                                         std::span<const CapturedNotification> notifications,
                                         std::int64_t at_ms);

// The outcome of stored row `row_id` whose delivery was recorded as `status`
// with `detail`, as the store holds the row. Fails with the store's error, or
// when the row is gone.
core::Result<IngestOutcome> recorded_outcome(core::store::LocalStore& store, std::int64_t row_id,
                                             core::store::ForwardStatus status, std::string detail);

// Forwards stored row `row_id`: reads it and the pairing row, reads the token
// only when the pairing is paired and active, posts it when ready (nothing is
// sent otherwise), and records the outcome: the row's status and its
// deliveries row, together, tried again while the store is busy (a warning
// says so the first time) until the pipeline's deadline. Fails only with a
// store error: the row cannot be read or is gone, the pairing cannot be read
// (the row then stays "PENDING" and nothing is logged), or the outcome cannot
// be recorded (the row stays "PENDING"). A transport failure or a non-2xx
// reply is a "FAILED" row, not an error.
core::Result<IngestOutcome> forward_stored(IngestPipeline& pipeline, std::int64_t row_id);

// Both halves on one notification, at once: stored "PENDING" (outside a
// batch, whatever the pairing), then forwarded. Fails as store_captured's
// insert and forward_stored do.
core::Result<IngestOutcome> run_ingest_pipeline(IngestPipeline& pipeline,
                                                const CapturedNotification& notification);

}  // namespace j4::capture
