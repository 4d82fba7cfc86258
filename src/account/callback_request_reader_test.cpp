/*
 * Tests read_request against a scripted source. Pieces hands out fixed strings in order and counts
 * the reads, so each test checks both the bytes returned and that no read is asked for after the
 * head ends.
 */
#include "account/callback_request_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "account/callback_request.hpp"

namespace j4::account {
namespace {

// A source that gives `pieces` in order (each cut to the room asked for),
// then nothing; it counts the reads asked for.
struct Pieces {
  explicit Pieces(std::vector<std::string> given) : pieces(std::move(given)) {}

  std::vector<std::string> pieces;
  std::size_t next = 0;
  std::size_t offset = 0;
  std::size_t reads = 0;

  CallbackReceive receive() {
    // The lambda captures this, so the Pieces object must outlive the function it returns.
    return [this](char* into, std::size_t room) -> std::optional<std::size_t> {
      ++reads;
      EXPECT_GT(room, 0u);
      if (next == pieces.size()) return std::nullopt;
      const std::string& piece = pieces[next];
      const std::size_t n = std::min(room, piece.size() - offset);
      std::memcpy(into, piece.data() + offset, n);
      offset += n;
      if (offset == piece.size()) {
        ++next;
        offset = 0;
      }
      return n;
    };
  }
};

TEST(CallbackRequestReader, StopsAtTheEndOfTheHeadEvenWhenItIsSplit) {
  const std::string head = "GET /oidc/callback?code=c&state=s HTTP/1.1\r\nHost: x\r\n\r\n";
  // Every cut point splits the head in two. Exactly two reads must follow, and the third piece is
  // left untouched.
  for (std::size_t cut = 1; cut < head.size(); ++cut) {
    Pieces source({head.substr(0, cut), head.substr(cut), "never read"});
    EXPECT_EQ(read_request(source.receive()), head) << cut;
    EXPECT_EQ(source.reads, 2u) << cut;
  }
}

TEST(CallbackRequestReader, TakesNoMoreThanTheBufferAndWhatCameBeforeTheEnd) {
  Pieces endless({std::string(3 * kCallbackBufferBytes, 'x')});
  // The first read is offered all 8192 bytes of room and fills it, which ends the loop with two
  // thirds of the source unread.
  EXPECT_EQ(read_request(endless.receive()), std::string(kCallbackBufferBytes, 'x'));

  Pieces cut_off({"GET /oidc/callback", "?code=c"});
  EXPECT_EQ(read_request(cut_off.receive()), "GET /oidc/callback?code=c");
  EXPECT_EQ(cut_off.reads, 3u);  // the third found the end

  Pieces nothing({});
  EXPECT_EQ(read_request(nothing.receive()), "");
}

}  // namespace
}  // namespace j4::account
