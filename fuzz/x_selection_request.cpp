// How the clipboard's owner answers what any X client asks of it: a
// SelectionRequest of any selection, target and property, from any requestor
// at any time, and for MULTIPLE any answer of the requestor's property (any
// type, format and bytes, on time or late). The answer follows the selection
// protocol: another selection, a target it does not convert to and MULTIPLE
// without its pairs are refused with nothing written; a target is written
// into the request's property, or the target's own when the request names
// none; MULTIPLE reads the pairs once, within the deadline and the pair bound,
// converts each pair it can into the pair's property and gives back the list
// with each refused pair's property None. Nothing is ever written into the
// property None, nor more than one value per pair.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "fuzz_check.hpp"
#include "peer/clipboard_serve_xcb.hpp"

namespace {

namespace peer = j4::peer;
using namespace std::chrono_literals;

constexpr xcb_window_t kRequestor = 0x600007;

// The owner's atoms (clipboard, TARGETS, TIMESTAMP, MULTIPLE, UTF8_STRING,
// TEXT, ATOM_PAIR), the time it took the selection, and its text "déjà".
const peer::XcbOwnedText kOwned = {
    .clipboard = 100,
    .targets = 101,
    .timestamp = 102,
    .multiple = 103,
    .utf8 = 104,
    .text = 105,
    .atom_pair = 106,
    .owned_at = 42,
    .utf8_text = "d\xc3\xa9j\xc3\xa0",
    .latin1_text = "d\xe9j\xe0",
};

// An atom the input picks: mostly one the owner knows, sometimes another.
xcb_atom_t any_atom(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return input.ConsumeIntegral<xcb_atom_t>();
  return input.PickValueInArray<xcb_atom_t>(
      {XCB_ATOM_NONE, kOwned.clipboard, kOwned.targets, kOwned.timestamp, kOwned.multiple,
       kOwned.utf8, kOwned.text, kOwned.atom_pair, XCB_ATOM_STRING, XCB_ATOM_PRIMARY, 300, 301});
}

// The requestor's property, as the server answers a GetProperty of it: its
// type, format and bytes (pairs of atoms the input picks, or raw bytes), how
// much more it says follows, and when the answer comes.
class Requestor final : public peer::XcbPropertyPeer {
 public:
  explicit Requestor(FuzzedDataProvider& input) : input_(input) {}

  std::optional<peer::XcbPropertyReply> get_property(xcb_window_t window, xcb_atom_t property,
                                                     std::uint32_t offset, std::uint32_t length,
                                                     peer::XcbDeadline deadline) override {
    ++reads;
    read_window = window;
    read_property = property;
    FUZZ_CHECK(offset == 0);
    FUZZ_CHECK(length > 0 && length <= peer::kMaxMultiplePairs * 2);
    FUZZ_CHECK(deadline <= kDeadline);
    now_ += std::chrono::milliseconds(input_.ConsumeIntegralInRange<int>(0, 2500));
    if (now_ > deadline) return std::nullopt;
    peer::XcbPropertyReply reply;
    reply.type = input_.ConsumeBool() ? kOwned.atom_pair : XCB_ATOM_ATOM;
    reply.format = input_.PickValueInArray<std::uint8_t>({32, 32, 8, 16, 0});
    reply.bytes_after = input_.ConsumeBool() ? 0 : input_.ConsumeIntegral<std::uint32_t>();
    if (input_.ConsumeBool()) {
      const std::size_t count = input_.ConsumeIntegralInRange<std::size_t>(0, 70);
      for (std::size_t i = 0; i < count; ++i) {
        const xcb_atom_t pair[2] = {any_atom(input_), any_atom(input_)};
        reply.value.append(reinterpret_cast<const char*>(pair), sizeof pair);
      }
    } else {
      reply.value = input_.ConsumeRandomLengthString(600);
    }
    answered = reply;
    return reply;
  }
  void delete_property(xcb_window_t, xcb_atom_t) override { FUZZ_CHECK(false); }
  bool wait_new_value(xcb_window_t, xcb_atom_t, peer::XcbDeadline) override {
    FUZZ_CHECK(false);
    return false;
  }
  peer::XcbDeadline now() const override { return now_; }

  static constexpr peer::XcbDeadline kDeadline{2000ms};
  std::size_t reads = 0;
  xcb_window_t read_window = XCB_WINDOW_NONE;
  xcb_atom_t read_property = XCB_ATOM_NONE;
  std::optional<peer::XcbPropertyReply> answered;

 private:
  FuzzedDataProvider& input_;
  peer::XcbDeadline now_{};
};

// What the owner writes for a target it converts to, by the selection protocol.
std::optional<peer::SelectionValue> converted(xcb_atom_t target) {
  if (target == kOwned.targets) return peer::SelectionValue::Targets;
  if (target == kOwned.timestamp) return peer::SelectionValue::Timestamp;
  if (target == kOwned.utf8 || target == kOwned.text) return peer::SelectionValue::Utf8Text;
  if (target == XCB_ATOM_STRING) return peer::SelectionValue::Latin1Text;
  return std::nullopt;
}

void check_multiple(const xcb_selection_request_event_t& request, const Requestor& requestor,
                    const peer::SelectionAnswer& answer) {
  if (request.property == XCB_ATOM_NONE) {
    FUZZ_CHECK(requestor.reads == 0 && answer == peer::SelectionAnswer{});
    return;
  }
  FUZZ_CHECK(requestor.reads == 1);
  FUZZ_CHECK(requestor.read_window == request.requestor);
  FUZZ_CHECK(requestor.read_property == request.property);
  const auto& reply = requestor.answered;
  const bool readable = reply && reply->format == 32 && reply->bytes_after == 0 &&
                        reply->value.size() % 8 == 0 &&
                        reply->value.size() <= peer::kMaxMultiplePairs * 8;
  if (!readable) {
    FUZZ_CHECK(answer == peer::SelectionAnswer{});
    return;
  }
  FUZZ_CHECK(answer.property == request.property);
  FUZZ_CHECK(answer.pairs && answer.pairs->size() * 8 == reply->value.size());
  std::size_t next_write = 0;
  for (std::size_t i = 0; i < answer.pairs->size(); ++i) {
    peer::XcbAtomPair asked;
    std::memcpy(&asked, reply->value.data() + i * 8, 8);
    const peer::XcbAtomPair& given = (*answer.pairs)[i];
    FUZZ_CHECK(given.target == asked.target);
    const auto value = converted(asked.target);
    if (asked.property == XCB_ATOM_NONE || !value) {
      FUZZ_CHECK(given.property == XCB_ATOM_NONE);
      continue;
    }
    FUZZ_CHECK(given.property == asked.property);
    FUZZ_CHECK(next_write < answer.writes.size());
    FUZZ_CHECK((answer.writes[next_write] == peer::SelectionWrite{asked.property, *value}));
    ++next_write;
  }
  FUZZ_CHECK(next_write == answer.writes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  xcb_selection_request_event_t request{};
  request.response_type = XCB_SELECTION_REQUEST;
  request.time = input.ConsumeBool() ? XCB_CURRENT_TIME : input.ConsumeIntegral<std::uint32_t>();
  request.owner = input.ConsumeIntegral<xcb_window_t>();
  request.requestor = input.ConsumeBool() ? kRequestor : input.ConsumeIntegral<xcb_window_t>();
  request.selection = input.ConsumeBool() ? kOwned.clipboard : any_atom(input);
  request.target = any_atom(input);
  request.property = input.ConsumeBool() ? request.target : any_atom(input);

  Requestor requestor(input);
  const peer::SelectionAnswer answer =
      peer::answer_selection_request(kOwned, request, requestor, Requestor::kDeadline);

  for (const peer::SelectionWrite& write : answer.writes) {
    FUZZ_CHECK(write.property != XCB_ATOM_NONE);
  }
  FUZZ_CHECK(answer.writes.size() <= peer::kMaxMultiplePairs);
  if (answer.property == XCB_ATOM_NONE) FUZZ_CHECK(answer.writes.empty() && !answer.pairs);

  if (request.selection != kOwned.clipboard) {
    FUZZ_CHECK(requestor.reads == 0 && answer == peer::SelectionAnswer{});
    return 0;
  }
  if (request.target == kOwned.multiple) {
    check_multiple(request, requestor, answer);
    return 0;
  }
  FUZZ_CHECK(requestor.reads == 0 && !answer.pairs);
  const xcb_atom_t into = request.property != XCB_ATOM_NONE ? request.property : request.target;
  const auto value = converted(request.target);
  if (!value) {
    FUZZ_CHECK(answer == peer::SelectionAnswer{});
    return 0;
  }
  FUZZ_CHECK((answer.writes == std::vector<peer::SelectionWrite>{{into, *value}}));
  FUZZ_CHECK(answer.property == into);
  return 0;
}
