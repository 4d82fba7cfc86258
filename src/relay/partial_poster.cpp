/*
 * Throttles and numbers partial posts of a streamed job's output so far.
 */
#include "relay/partial_poster.hpp"

#include "core/util/text.hpp"
#include "relay/relay_client.hpp"

namespace j4::relay {

void PartialPoster::on_delta(std::string_view piece, std::string_view output) {
  output_units_ += core::utf16_length(piece);
  if (!enabled_) return;
  if (output_units_ > kMaxPartialOutputUnits) {
    enabled_ = false;
    return;
  }
  const std::uint64_t now = monotonic_now_ms(context_);
  if (last_post_ms_) {
    // A clock reading below the last post counts as no time passed, so the post waits instead of
    // the unsigned difference wrapping.
    const std::uint64_t since = now > *last_post_ms_ ? now - *last_post_ms_ : 0;
    if (since < kPartialSpacingMs) return;
  }
  last_post_ms_ = now;
  ++seq_;
  const auto posted =
      post_partial_result(context_.relay, context_.pairing_token, job_id_, output, seq_);
  if (!posted && posted.error().kind == RelayCallError::Kind::Transport) enabled_ = false;
}

}  // namespace j4::relay
