/*
 * Tests the property readers and the answering of selection requests against ScriptedServer, an
 * XcbPropertyPeer whose clock moves only when it serves an answer or a new value. Each answer
 * costs its own `after` and each new value costs `drip`; anything that would land past the
 * deadline the reader passed is withheld, so time-outs are tested without real waiting. The server
 * records every deadline it was given and counts deletes. The tests check these records against
 * the fixture read: window 7, 2 s per answer, 20 s in all, 1024 bytes.
 */
#include "peer/xcb_property_read.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "peer/clipboard_serve_xcb.hpp"

namespace j4::peer {
namespace {

using namespace std::chrono_literals;

// A server on a clock of its own: each answer and each new value comes a set
// time after it is asked for, and only when that is before the deadline.
class ScriptedServer final : public XcbPropertyPeer {
 public:
  struct Answer {
    XcbPropertyReply reply;
    std::chrono::milliseconds after{0};
  };

  std::deque<Answer> answers;
  std::chrono::milliseconds drip{0};  // how long each new value takes
  std::vector<XcbDeadline> deadlines;
  std::size_t deleted = 0;

  // An empty queue answers nothing at once and leaves the clock alone, as a server that never
  // replies would. Otherwise the clock moves by `after` even when the answer is then withheld,
  // because a late answer has still used up that time.
  std::optional<XcbPropertyReply> get_property(xcb_window_t, xcb_atom_t, std::uint32_t,
                                               std::uint32_t, XcbDeadline deadline) override {
    deadlines.push_back(deadline);
    if (answers.empty()) return std::nullopt;
    Answer answer = std::move(answers.front());
    answers.pop_front();
    now_ += answer.after;
    if (now_ > deadline) return std::nullopt;
    return std::move(answer.reply);
  }
  void delete_property(xcb_window_t, xcb_atom_t) override { ++deleted; }
  // Each new value arrives `drip` after the wait starts and counts only if that is not past the
  // deadline; this stands in for the owner writing its next chunk.
  bool wait_new_value(xcb_window_t, xcb_atom_t, XcbDeadline deadline) override {
    deadlines.push_back(deadline);
    now_ += drip;
    return now_ <= deadline;
  }
  XcbDeadline now() const override { return now_; }

 private:
  XcbDeadline now_{};
};

// An 8-bit STRING answer; the default bytes_after of 0 makes it the last one.
XcbPropertyReply chunk(std::string value, std::uint32_t bytes_after = 0) {
  return {XCB_ATOM_STRING, 8, bytes_after, std::move(value)};
}

class XcbPropertyReadTest : public ::testing::Test {
 protected:
  // `end` is taken from the server's clock at the moment of the call, 20 s ahead.
  XcbPropertyRead read() { return {&server, 7, 2000ms, server.now() + 20000ms, 1024}; }
  ScriptedServer server;
};

TEST_F(XcbPropertyReadTest, APropertyIsReadInChunksAndDeleted) {
  // "abcd" says 3 bytes follow, so the second request starts at unit 1 and gets "efg".
  server.answers = {{chunk("abcd", 3)}, {chunk("efg")}};
  const auto value = take_property(read(), 9);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->bytes, "abcdefg");
  EXPECT_EQ(value->format, 8);
  EXPECT_EQ(server.deleted, 1u);
}

TEST_F(XcbPropertyReadTest, AChunkPastTheBoundOrBrokenOffInsideAUnitIsRefused) {
  // The first 1000 bytes fit the 1024-byte bound, but the next 100 would make 1100.
  server.answers = {{chunk(std::string(1000, 'a'), 100)}, {chunk(std::string(100, 'b'))}};
  EXPECT_FALSE(take_property(read(), 9));
  // A server gives whole units before the last answer; anything else could
  // not go on, and would be asked for again and again.
  server.answers = {{chunk("ab", 2)}, {chunk("ab", 2)}};
  EXPECT_FALSE(take_property(read(), 9));
  // Neither failed read deleted the property.
  EXPECT_EQ(server.deleted, 0u);
}

TEST_F(XcbPropertyReadTest, AnOwnerThatDripsAByteAtATimeIsGivenUpOnAtTheWholeDeadline) {
  // Every chunk comes within the answer time, but the transfer would take
  // 1000 chunks of 1.9 s: the whole read ends at its 20 s.
  server.drip = 1900ms;
  // Each wait takes 1.9 s, under the 2 s answer time, and get_property costs nothing here, so ten
  // chunks have come in by 19 s.
  for (int i = 0; i < 1000; ++i) server.answers.push_back({chunk("x")});
  const XcbPropertyRead bounded = read();
  EXPECT_FALSE(take_incremental(bounded, 9));
  for (const auto deadline : server.deadlines) EXPECT_LE(deadline, bounded.end);
  // The eleventh wait starts at 19 s. There now plus 2 s would be 21 s, so its deadline is cut to
  // end at 20 s, and the drip to 20.9 s misses it.
  EXPECT_EQ(server.deadlines.back(), bounded.end);
  EXPECT_EQ(server.answers.size(), 990u);  // ten chunks came in the 20 s
}

TEST_F(XcbPropertyReadTest, AnIncrTransferEndsAtItsEmptyChunk) {
  server.drip = 10ms;
  // Three waits, three reads and three deletes, the last one for the empty chunk.
  server.answers = {{chunk("he")}, {chunk("llo")}, {chunk("")}};
  EXPECT_EQ(take_incremental(read(), 9), "hello");
  EXPECT_EQ(server.deleted, 3u);
}

TEST(XcbTargetAtoms, AreTheWhole32BitItemsOfAFormat32Answer) {
  const xcb_atom_t atoms[] = {11, 22, 33};
  std::string bytes(reinterpret_cast<const char*>(atoms), sizeof(atoms));
  // The two trailing bytes make no atom, and a format-8 answer gives no atoms at all.
  EXPECT_EQ(target_atoms({XCB_ATOM_ATOM, 32, bytes + "ab"}), (std::vector<xcb_atom_t>{11, 22, 33}));
  EXPECT_TRUE(target_atoms({XCB_ATOM_ATOM, 8, bytes}).empty());
}

TEST(XcbRequestedPairs, AreRefusedWhenMoreFollowOrMoreWereGivenThanAskedFor) {
  const std::string pair(8, '\1');
  // One 8-byte pair with nothing after it is accepted. The same pair with bytes after, one pair
  // more than kMaxMultiplePairs, or format 8 is refused.
  EXPECT_EQ(requested_pairs_of({XCB_ATOM_ATOM, 32, 0, pair})->size(), 1u);
  EXPECT_FALSE(requested_pairs_of({XCB_ATOM_ATOM, 32, 8, pair}));
  std::string many;
  for (std::size_t i = 0; i <= kMaxMultiplePairs; ++i) many += pair;
  EXPECT_FALSE(requested_pairs_of({XCB_ATOM_ATOM, 32, 0, many}));
  EXPECT_FALSE(requested_pairs_of({XCB_ATOM_ATOM, 8, 0, pair}));
}

// The clipboard's owner, with atoms of its own, serving window 7's requests.
class SelectionAnswerTest : public ::testing::Test {
 protected:
  static constexpr xcb_atom_t kProperty = 300;
  static constexpr xcb_atom_t kOther = 400;

  // The requestor is always window 7, and any reading of its property is bounded 2 s ahead on the
  // server's clock.
  SelectionAnswer answer(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property) {
    xcb_selection_request_event_t request{};
    request.requestor = 7;
    request.selection = selection;
    request.target = target;
    request.property = property;
    return answer_selection_request(owned, request, server, server.now() + 2000ms);
  }

  // Each XcbAtomPair is sent as 8 bytes, a target atom then a property atom, in the form the
  // requestor would write them.
  static XcbPropertyReply pairs_reply(const std::vector<XcbAtomPair>& pairs) {
    return {XCB_ATOM_ATOM, 32, 0,
            std::string(reinterpret_cast<const char*>(pairs.data()), pairs.size() * 8)};
  }

  const XcbOwnedText owned{100, 101, 102, 103, 104, 105, 106, 42, "é", "\xe9"};
  ScriptedServer server;
};

TEST_F(SelectionAnswerTest, EachTargetIsWrittenIntoTheRequestsPropertyOrTheTargetsOwn) {
  using enum SelectionValue;
  struct Row {
    xcb_atom_t target, property;
    std::optional<SelectionWrite> write;  // nothing: refused
  };
  const Row rows[] = {
      {owned.targets, kProperty, SelectionWrite{kProperty, Targets}},
      {owned.timestamp, kProperty, SelectionWrite{kProperty, Timestamp}},
      {owned.utf8, kProperty, SelectionWrite{kProperty, Utf8Text}},
      {owned.text, kProperty, SelectionWrite{kProperty, Utf8Text}},
      {XCB_ATOM_STRING, kProperty, SelectionWrite{kProperty, Latin1Text}},
      // The oldest clients leave the property out: the target names it.
      {owned.utf8, XCB_ATOM_NONE, SelectionWrite{owned.utf8, Utf8Text}},
      {kOther, kProperty, std::nullopt},
      {XCB_ATOM_NONE, XCB_ATOM_NONE, std::nullopt},
  };
  for (const Row& row : rows) {
    // A default SelectionAnswer means a refusal.
    const SelectionAnswer got = answer(owned.clipboard, row.target, row.property);
    const SelectionAnswer expected =
        row.write ? SelectionAnswer{{*row.write}, std::nullopt, row.write->property}
                  : SelectionAnswer{};
    EXPECT_EQ(got, expected) << row.target << " " << row.property;
    // Another selection is refused whatever it asks for.
    EXPECT_EQ(answer(kOther, row.target, row.property), SelectionAnswer{});
  }
  EXPECT_TRUE(server.deadlines.empty());  // nothing was read of the requestor
}

TEST_F(SelectionAnswerTest, MultipleConvertsEachPairAndRefusesTheRestInItsList) {
  // Only the pairs with 301 and 304 have a served target and a property. MULTIPLE inside MULTIPLE,
  // a None property and an unknown target each have their property set to None in the pairs
  // written back.
  server.answers = {{pairs_reply({{owned.utf8, 301},
                                  {owned.multiple, 302},
                                  {XCB_ATOM_STRING, XCB_ATOM_NONE},
                                  {kOther, 303},
                                  {owned.targets, 304}})}};
  const SelectionAnswer got = answer(owned.clipboard, owned.multiple, kProperty);
  EXPECT_EQ(got.writes, (std::vector<SelectionWrite>{{301, SelectionValue::Utf8Text},
                                                     {304, SelectionValue::Targets}}));
  EXPECT_EQ(got.pairs, (std::vector<XcbAtomPair>{{owned.utf8, 301},
                                                 {owned.multiple, XCB_ATOM_NONE},
                                                 {XCB_ATOM_STRING, XCB_ATOM_NONE},
                                                 {kOther, XCB_ATOM_NONE},
                                                 {owned.targets, 304}}));
  EXPECT_EQ(got.property, kProperty);
}

TEST_F(SelectionAnswerTest, MultipleWithoutAPropertyOrPairsInTimeIsRefused) {
  // Without a property there is nothing to read the pairs from, so no deadline reaches the server.
  EXPECT_EQ(answer(owned.clipboard, owned.multiple, XCB_ATOM_NONE), SelectionAnswer{});
  EXPECT_TRUE(server.deadlines.empty());
  // The pairs take 2001 ms, one past the 2 s deadline, so the single read fails and the request is
  // refused.
  server.answers = {{pairs_reply({{owned.utf8, 301}}), 2001ms}};
  EXPECT_EQ(answer(owned.clipboard, owned.multiple, kProperty), SelectionAnswer{});
  EXPECT_EQ(server.deadlines.size(), 1u);
}

}  // namespace
}  // namespace j4::peer
