// The sign-in listener's reading of a raw callback request, from a source that
// gives the input in pieces (as a socket may, cut anywhere). The request read
// is what arrived, in order, up to the end of its head or the buffer: never
// more than the buffer, no read asked for once the head has ended, and the
// head read the same whether the bytes came in one piece or in many.

#include <algorithm>
#include <cstring>

#include "account/callback_request.hpp"
#include "account/callback_request_reader.hpp"
#include "fuzz_check.hpp"

namespace {

namespace account = j4::account;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct Source {
  Source(std::string_view all, std::vector<std::size_t> lengths)
      : bytes(all), pieces(std::move(lengths)) {}

  std::string_view bytes;
  std::vector<std::size_t> pieces;  // lengths; a 0 is skipped, as no socket read gives 0
  std::size_t piece = 0;
  std::size_t offset = 0;  // into bytes
  std::size_t left_in_piece = 0;
  std::string given;

  account::CallbackReceive receive() {
    return [this](char* into, std::size_t room) -> std::optional<std::size_t> {
      FUZZ_CHECK(room > 0);
      FUZZ_CHECK(given.size() + room == account::kCallbackBufferBytes);
      FUZZ_CHECK(given.find(kHeadEnd) == std::string::npos);
      while (left_in_piece == 0) {
        if (piece == pieces.size()) return std::nullopt;
        left_in_piece = pieces[piece++];
      }
      const std::size_t n = std::min(room, left_in_piece);
      std::memcpy(into, bytes.data() + offset, n);
      given.append(bytes.substr(offset, n));
      offset += n;
      left_in_piece -= n;
      return n;
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = j4::fuzz::as_text({data, size});

  Source whole(bytes, {size});
  const std::string read_whole = account::read_request(whole.receive());
  Source split(bytes, j4::fuzz::split_points({data, size}));
  const std::string read_split = account::read_request(split.receive());

  for (const std::string* read : {&read_whole, &read_split}) {
    FUZZ_CHECK(read->size() <= account::kCallbackBufferBytes);
    FUZZ_CHECK(bytes.starts_with(*read));
  }
  FUZZ_CHECK(read_whole == bytes.substr(0, std::min(size, account::kCallbackBufferBytes)));
  // Reading stops early only at the end of the head: the split read has all
  // of the head that the whole one has, and nothing read after it ended.
  const std::size_t head = read_whole.find(kHeadEnd);
  if (head == std::string::npos) {
    FUZZ_CHECK(read_split == read_whole);
  } else {
    FUZZ_CHECK(read_split.size() >= head + kHeadEnd.size());
    FUZZ_CHECK(
        read_split.compare(0, head + kHeadEnd.size(), read_whole, 0, head + kHeadEnd.size()) == 0);
    FUZZ_CHECK(read_split.find(kHeadEnd) == head);
  }
  return 0;
}
