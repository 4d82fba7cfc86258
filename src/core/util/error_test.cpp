/*
 * Tests Error and the Result helpers: how code errors and message errors differ, how contexts
 * stack outermost first without losing the code, that a context on a const error leaves it
 * unchanged, and that with_context wraps only failures.
 */
#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace j4::core {
namespace {

// With no context the chain has one entry, so context, cause and display all give the code.
TEST(Error, FromACodeDisplaysTheBareCode) {
  const Error e = Error::code("mesh_unreachable");
  EXPECT_TRUE(e.has_code());
  EXPECT_EQ(e.code_text(), "mesh_unreachable");
  EXPECT_EQ(e.display(), "mesh_unreachable");
  EXPECT_EQ(e.context(), "mesh_unreachable");
  EXPECT_EQ(e.cause(), "mesh_unreachable");
}

TEST(Error, FromAMessageHasNoCode) {
  const Error e = Error::message("unable to open database file");
  EXPECT_FALSE(e.has_code());
  EXPECT_EQ(e.code_text(), "");
  EXPECT_EQ(e.display(), "unable to open database file");
}

TEST(Error, ContextsStackOutermostFirstAndKeepTheCode) {
  // Each call puts its text in front, so the last one added is the outermost.
  const Error e = Error::code("invalid_json")
                      .with_context("reading the reply")
                      .with_context("syncing the mesh policy");
  EXPECT_EQ(e.chain(), (std::vector<std::string>{"syncing the mesh policy", "reading the reply",
                                                 "invalid_json"}));
  EXPECT_EQ(e.display(), "syncing the mesh policy: reading the reply: invalid_json");
  EXPECT_EQ(e.context(), "syncing the mesh policy");
  EXPECT_EQ(e.cause(), "invalid_json");
  EXPECT_TRUE(e.has_code());
  EXPECT_EQ(e.code_text(), "invalid_json");
}

TEST(Error, ContextOnACopyLeavesTheOriginal) {
  const Error inner = Error::message("disk full");
  // On a const object this takes the copying overload.
  const Error outer = inner.with_context("saving the row");
  EXPECT_EQ(inner.display(), "disk full");
  EXPECT_EQ(outer.display(), "saving the row: disk full");
}

TEST(Error, CodeAndMessageOfTheSameTextDiffer) {
  EXPECT_EQ(Error::code("x"), Error::code("x"));
  EXPECT_NE(Error::code("x"), Error::message("x"));
  // Equality compares the kind and the whole chain, so one added context makes two errors differ.
  EXPECT_NE(Error::code("x"), Error::code("x").with_context("c"));
}

// An odd input fails with a code error: half(3) gives odd_number, and half(4) gives 2.
Result<int> half(int n) {
  if (n % 2 != 0) return fail_code("odd_number");
  return n / 2;
}

Status check(bool ok) {
  if (!ok) return fail("check failed");
  return {};
}

TEST(ErrorResults, ShorthandsMakeTheRightKind) {
  EXPECT_EQ(half(4), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_TRUE(half(3).error().has_code());
  EXPECT_EQ(half(3).error().code_text(), "odd_number");
  ASSERT_FALSE(check(false).has_value());
  EXPECT_FALSE(check(false).error().has_code());
  EXPECT_EQ(check(false).error().display(), "check failed");
}

TEST(ErrorResults, WithContextWrapsOnlyFailures) {
  EXPECT_EQ(with_context(half(8), "halving"), 4);
  // half(7) fails, so the context is put in front; code_text still finds the code as the chain's
  // last entry.
  const auto failed = with_context(half(7), "halving");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "halving: odd_number");
  EXPECT_EQ(failed.error().code_text(), "odd_number");

  // A successful Status passes through unchanged.
  EXPECT_TRUE(with_context(check(true), "checking").has_value());
  EXPECT_EQ(with_context(check(false), "checking").error().display(), "checking: check failed");
}

}  // namespace
}  // namespace j4::core
