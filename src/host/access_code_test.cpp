/*
 * Tests generate_access_code with a scripted source, a stuck source and the system's own source.
 */
#include "host/access_code.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace j4::host {
namespace {

// A source that hands out the given 32-bit draws, little-endian, in order.
RandomFill draws(std::deque<std::uint32_t> values, int* calls = nullptr) {
  // The source writes each value low byte first, matching how generate_access_code assembles it;
  // once the values run out it fails, and `calls` counts every fill.
  return
      [values = std::move(values), calls](std::span<std::uint8_t> bytes) mutable -> core::Status {
        if (calls != nullptr) ++*calls;
        if (values.empty() || bytes.size() != 4) return core::fail_code("random_unavailable");
        const std::uint32_t value = values.front();
        values.pop_front();
        for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        return {};
      };
}

TEST(AccessCode, IsTheDrawModuloAHundredMillionInEightDigits) {
  struct Case {
    std::uint32_t draw;
    std::string code;
  };
  // kAccessCodeDrawLimit - 1 is 4,199,999,999, whose remainder modulo 100,000,000 is 99,999,999,
  // the largest code; 123,456,789 keeps only its last eight digits.
  const std::vector<Case> cases = {
      {0, "00000000"},
      {12'345, "00012345"},
      {9'999'999, "09999999"},
      {123'456'789, "23456789"},
      {kAccessCodeDrawLimit - 1, "99999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.draw);
    EXPECT_EQ(generate_access_code(draws({c.draw})), c.code);
  }
}

TEST(AccessCode, DrawsAtOrAboveTheLimitAreDrawnAgain) {
  int calls = 0;
  // The first two draws are at or above the limit and are discarded; the third, 7, becomes the
  // code, hence three calls.
  EXPECT_EQ(generate_access_code(draws({kAccessCodeDrawLimit, 0xFFFF'FFFFU, 7}, &calls)),
            "00000007");
  EXPECT_EQ(calls, 3);
}

TEST(AccessCode, AFailingOrStuckSourceIsRandomUnavailable) {
  const auto failed = generate_access_code(draws({}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code_text(), "random_unavailable");

  // Every draw is 0xFFFFFFFF, above the limit, so the loop ends after its draw cap with the same
  // error a failing source gives.
  const RandomFill stuck = [](std::span<std::uint8_t> bytes) -> core::Status {
    for (auto& byte : bytes) byte = 0xFF;
    return {};
  };
  const auto never = generate_access_code(stuck);
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().code_text(), "random_unavailable");
}

TEST(AccessCode, TheSystemSourceGivesEightDigits) {
  const auto code = generate_access_code();
  ASSERT_TRUE(code.has_value());
  ASSERT_EQ(code->size(), 8u);
  for (char c : *code) EXPECT_TRUE(c >= '0' && c <= '9') << *code;
}

}  // namespace
}  // namespace j4::host
