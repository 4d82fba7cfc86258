// The X selection reader takes what any X client writes: a property read
// whole in chunks, an INCR transfer, a TARGETS answer, a MULTIPLE request's
// pairs. Here a scripted server answers from the input, with the chunks, the
// types and formats, what it says follows, and how long each answer and each
// new value takes. Whatever it answers, a read keeps exactly the bytes it was
// given, never more than its bound, asks for no chunk that the bytes taken do
// not call for, waits for nothing past its whole deadline (an owner that drips
// a byte at a time included), and deletes each property it read whole.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "fuzz_check.hpp"
#include "peer/clipboard_serve_xcb.hpp"
#include "peer/xcb_property_read.hpp"

namespace {

namespace peer = j4::peer;
using namespace std::chrono_literals;

constexpr xcb_window_t kWindow = 7;
constexpr xcb_atom_t kProperty = 9;

class ScriptedServer final : public peer::XcbPropertyPeer {
 public:
  ScriptedServer(FuzzedDataProvider& data, peer::XcbDeadline end) : data_(data), end_(end) {}

  std::optional<peer::XcbPropertyReply> get_property(xcb_window_t window, xcb_atom_t property,
                                                     std::uint32_t offset, std::uint32_t length,
                                                     peer::XcbDeadline deadline) override {
    FUZZ_CHECK(window == kWindow && property == kProperty);
    FUZZ_CHECK(deadline <= end_);
    FUZZ_CHECK(length > 0);
    // The offset asked for is where the bytes taken of this property end.
    FUZZ_CHECK(std::uint64_t{offset} * 4 == served_of_property_);
    ++requests_;
    if (!advance(deadline)) return std::nullopt;
    peer::XcbPropertyReply reply;
    reply.type = data_.ConsumeIntegralInRange<xcb_atom_t>(0, 3);
    reply.format = data_.PickValueInArray<std::uint8_t>({0, 8, 16, 32, 7});
    reply.value = data_.ConsumeBytesAsString(data_.ConsumeIntegralInRange<std::size_t>(0, 40));
    reply.bytes_after =
        data_.ConsumeBool() ? data_.ConsumeIntegralInRange<std::uint32_t>(1, 64) : 0;
    served_ += reply.value;
    served_of_property_ += reply.value.size();
    return reply;
  }

  void delete_property(xcb_window_t window, xcb_atom_t property) override {
    FUZZ_CHECK(window == kWindow && property == kProperty);
    ++deleted_;
    served_of_property_ = 0;  // a new value starts from offset 0
  }

  bool wait_new_value(xcb_window_t window, xcb_atom_t property,
                      peer::XcbDeadline deadline) override {
    FUZZ_CHECK(window == kWindow && property == kProperty);
    FUZZ_CHECK(deadline <= end_);
    return advance(deadline);
  }

  peer::XcbDeadline now() const override { return now_; }

  const std::string& served() const { return served_; }
  std::size_t deleted() const { return deleted_; }
  std::size_t requests() const { return requests_; }
  void forget() {
    served_.clear();
    served_of_property_ = 0;
    deleted_ = requests_ = 0;
  }

 private:
  // Lets the answer's time pass; false when it comes after the deadline.
  bool advance(peer::XcbDeadline deadline) {
    now_ += std::chrono::milliseconds(data_.ConsumeIntegralInRange<int>(0, 2500));
    return now_ <= deadline;
  }

  FuzzedDataProvider& data_;
  const peer::XcbDeadline end_;
  peer::XcbDeadline now_{};
  std::string served_;
  std::size_t served_of_property_ = 0;
  std::size_t deleted_ = 0;
  std::size_t requests_ = 0;
};

void check_property(FuzzedDataProvider& data, std::size_t max_bytes) {
  const peer::XcbDeadline end{20000ms};
  ScriptedServer server(data, end);
  const peer::XcbPropertyRead read{&server, kWindow, 2000ms, end, max_bytes};
  const auto value = peer::take_property(read, kProperty);
  // Every answer but the last brings at least one unit.
  FUZZ_CHECK(server.requests() <= max_bytes / 4 + 2);
  if (value) {
    FUZZ_CHECK(value->bytes == server.served());
    FUZZ_CHECK(value->bytes.size() <= max_bytes);
    FUZZ_CHECK(server.deleted() == 1);
    const auto atoms = peer::target_atoms(*value);
    FUZZ_CHECK(atoms.size() == (value->format == 32 ? value->bytes.size() / 4 : 0));
    FUZZ_CHECK(atoms.empty() ||
               std::memcmp(atoms.data(), value->bytes.data(), atoms.size() * 4) == 0);
  } else {
    FUZZ_CHECK(server.deleted() == 0);
  }
}

void check_incremental(FuzzedDataProvider& data, std::size_t max_bytes) {
  const peer::XcbDeadline end{20000ms};
  ScriptedServer server(data, end);
  const peer::XcbPropertyRead read{&server, kWindow, 2000ms, end, max_bytes};
  const auto text = peer::take_incremental(read, kProperty);
  if (text) {
    FUZZ_CHECK(*text == server.served());
    FUZZ_CHECK(text->size() <= max_bytes);
    FUZZ_CHECK(server.deleted() >= 1);
  }
}

void check_pairs(FuzzedDataProvider& data) {
  peer::XcbPropertyReply reply;
  reply.format = data.PickValueInArray<std::uint8_t>({8, 16, 32});
  reply.bytes_after = data.ConsumeBool() ? 0 : data.ConsumeIntegral<std::uint32_t>();
  reply.value = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 600));
  const auto pairs = peer::requested_pairs_of(reply);
  FUZZ_CHECK(pairs.has_value() ==
             (reply.bytes_after == 0 && reply.format == 32 && reply.value.size() % 8 == 0 &&
              reply.value.size() <= peer::kMaxMultiplePairs * 8));
  if (pairs) FUZZ_CHECK(pairs->size() * 8 == reply.value.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t max_bytes = input.ConsumeIntegralInRange<std::size_t>(0, 256);
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      check_property(input, max_bytes);
      break;
    case 1:
      check_incremental(input, max_bytes);
      break;
    default:
      check_pairs(input);
      break;
  }
  return 0;
}
