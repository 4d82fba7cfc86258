#include "core/util/json_shape.hpp"

#include <gtest/gtest.h>

namespace j4::core::json {
namespace {

constexpr JsonMember kItemMembers[] = {{"id"}, {"tags"}};
constexpr JsonShape kItemShape{kItemMembers};
constexpr JsonMember kRootMembers[] = {
    {"name"}, {"item", &kItemShape}, {"items", &kItemShape, true}};
constexpr JsonShape kRootShape{kRootMembers};

TEST(ParseShaped, KeepsOnlyWhatTheShapesName) {
  const auto parsed = parse_shaped(
      R"({"name":"n","junk":{"deep":[1,2,3]},"item":{"id":"i","x":1,"tags":["a",{"k":1}]},
          "items":[{"id":"j","y":[]},["k",["b"],"third"]],"more":[{},{},{}]})",
      kRootShape);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  // A known member without a shape is kept whole; an array form keeps its
  // members by position, one past the last to tell the reader it is too long.
  EXPECT_EQ(*parsed, Json::parse(R"({"name":"n","item":{"id":"i","tags":["a",{"k":1}]},
                                    "items":[{"id":"j"},["k",["b"],null]]})"));
}

TEST(ParseShaped, TheDuplicateRuleIsTheShapes) {
  // Unknown members, and what they hold, may repeat keys; known ones may not.
  EXPECT_TRUE(parse_shaped(R"({"junk":1,"junk":{"a":1,"a":2},"name":"n"})", kRootShape));
  EXPECT_TRUE(parse_shaped(R"({"item":{"tags":[{"k":1,"k":2}]}})", kRootShape));
  const auto repeated = parse_shaped(R"({"items":[{"id":"a","x":0,"id":"b"}]})", kRootShape);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().display(), "duplicate field \"id\"");
}

TEST(ParseShaped, NamesTheFirstFaultItMeets) {
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {R"({"name":"a","name":"b","x":tru})", "duplicate field \"name\""},
      // What follows the root is looked at before the root is walked.
      {R"({"name":"a","name":"b"} x)", "not valid JSON at byte 24"},
      {R"({"name":"a" x,"name":"b"})", "not valid JSON at byte 12"},
      {std::string("{\"name\":\"a\",\"name\":\0}", 21), "NUL byte at offset 19"},
      {"{\"item\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_shaped(c.text, kRootShape);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().display(), c.says) << c.text;
  }
}

}  // namespace
}  // namespace j4::core::json
