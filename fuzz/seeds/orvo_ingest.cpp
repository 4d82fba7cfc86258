// Seeds of the orvo_ingest target at the 64 KiB of ORVO's reply body that the
// ingest call reads: a failed reply's body of exactly kIngestReplyCap bytes
// that the cap cuts inside a UTF-8 sequence, and one a byte longer (of which
// the target, as the call, keeps the first kIngestReplyCap).

#include <fuzzer/FuzzedDataProvider.h>

#include "capture/ingest_pipeline.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace capture = j4::capture;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

constexpr long kStatus = 502;

// A reply as the target's last check reads it: the body from the front, the
// status and the choice of check from the end.
Seed reply(const char* name, std::size_t body_size) {
  std::string body = "  Bad gateway: ";
  while (body.size() < body_size) body += "\xc3\xa9";  // "é"
  body.resize(body_size);
  std::string bytes = body;
  const unsigned status = kStatus - 100;
  bytes += static_cast<char>(status & 0xff);
  bytes += static_cast<char>(status >> 8);
  bytes += '\4';

  FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  seed_check(input.ConsumeIntegralInRange<int>(0, 4) == 4, "the seed does not choose the reply");
  seed_check(input.ConsumeIntegralInRange<long>(100, 599) == kStatus, "status");
  seed_check(input.ConsumeBytesAsString(capture::kIngestReplyCap) ==
                 body.substr(0, capture::kIngestReplyCap),
             "body");
  return {name, std::move(bytes)};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kCap = capture::kIngestReplyCap;
  return j4::fuzz::write_seeds(argc, argv,
                               {reply("reply_at_cap", kCap), reply("reply_past_cap", kCap + 1)});
}
