#pragma once
// Posts the partial output of one streamed chat job: the whole output so far,
// at most once every 750 ms, numbered 1, 2, 3..., and only while the output is
// at most 262144 UTF-16 code units long. A transport failure stops the
// partials of the job; a non-2xx reply does not. Nothing is reported either way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/daemon_context.hpp"

namespace j4::relay {

inline constexpr std::uint64_t kPartialSpacingMs = 750;
inline constexpr std::size_t kMaxPartialOutputUnits = 262144;

class PartialPoster {
 public:
  PartialPoster(DaemonContext& context, std::string job_id)
      : context_(context), job_id_(std::move(job_id)) {}

  // Called after each non-empty piece of output with the piece and the whole
  // output so far; posts on the calling (jobs) thread.
  void on_delta(std::string_view piece, std::string_view output);

  // The number of the last partial posted; 0 before the first.
  std::uint64_t seq() const { return seq_; }

 private:
  DaemonContext& context_;
  std::string job_id_;
  std::uint64_t output_units_ = 0;
  bool enabled_ = true;
  std::optional<std::uint64_t> last_post_ms_;
  std::uint64_t seq_ = 0;
};

}  // namespace j4::relay
