/*
 * Tests the JSON helpers from two sides. parse_strict must read valid documents, reject bad ones
 * with the invalid_json code, and keep document values out of its errors. The typed accessors must
 * return a value only for the exact kind they name, and nullopt or nullptr for any other kind or a
 * missing key. dump must print compact text, put the replacement character in place of invalid
 * UTF-8, and keep insertion order for OrderedJson.
 */
#include "core/util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace j4::core::json {
namespace {

// Builds depth levels of empty arrays with no whitespace: 3 gives "[[[]]]". The same text can
// therefore be compared with dump's output.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ParseStrict, ReadsANestedDocument) {
  auto parsed = parse_strict(R"( {"name":"a","list":[1,{"x":true}],"inner":{"n":null}} )");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(get_string(*parsed, "name"), "a");
  const Json* list = get_array(*parsed, "list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(get_bool((*list)[1], "x"), true);
  EXPECT_TRUE(member(*get_object(*parsed, "inner"), "n")->is_null());
}

// Duplicate keys are judged within one object only. The same key in sibling or nested objects is
// accepted, and keys are case-sensitive, so "a" and "A" are two different keys.
TEST(ParseStrict, AcceptsTheSameKeyInDifferentObjects) {
  for (const char* text : {R"([{"a":1},{"a":2}])", R"({"a":{"a":{"a":1}}})",
                           R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", R"({"a":1,"A":2})"}) {
    EXPECT_TRUE(parse_strict(text).has_value()) << text;
  }
}

TEST(ParseStrict, AcceptsJsonWhiteSpaceAroundTheDocument) {
  auto parsed = parse_strict(" \t\r\n[1] \t\r\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, Json::array({1}));
}

// The name becomes the test's name through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so
// each name must be unique and a valid identifier.
struct Refusal {
  const char* name;
  std::string text;
};

class ParseStrictRefuses : public ::testing::TestWithParam<Refusal> {};

// The code text is the fixed "invalid_json". The context must carry the parser's own description,
// so it may be neither empty nor the bare code.
TEST_P(ParseStrictRefuses, WithTheInvalidJsonCode) {
  auto parsed = parse_strict(GetParam().text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().code_text(), "invalid_json");
  EXPECT_NE(parsed.error().context(), "invalid_json") << "the parser's description is missing";
  EXPECT_FALSE(parsed.error().context().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ParseStrictRefuses,
    ::testing::Values(
        Refusal{"Empty", ""}, Refusal{"OnlySpace", "  \n"}, Refusal{"UnclosedObject", "{"},
        Refusal{"MissingValue", R"({"a":})"}, Refusal{"TrailingComma", "[1,]"},
        Refusal{"BadLiteral", "tru"}, Refusal{"SingleQuotes", "'a'"}, Refusal{"BareKey", "{a:1}"},
        Refusal{"LeadingZero", "01"}, Refusal{"NaN", "NaN"}, Refusal{"Comment", "/* c */ 1"},
        Refusal{"RawControlCharacter", "\"a\nb\""}, Refusal{"InvalidUtf8InString", "\"a\xff\""},
        Refusal{"LoneSurrogateEscape", R"("\ud800")"}, Refusal{"TrailingWord", "{} x"},
        Refusal{"TwoNumbers", "1 2"}, Refusal{"TwoObjects", "{}{}"},
        Refusal{"TrailingComma2", "[] ,"}, Refusal{"TrailingNul", std::string("{}\0", 3)},
        Refusal{"TextAfterNul", std::string("{}\0{\"a\":1}", 10)},
        Refusal{"DuplicateTopLevel", R"({"a":1,"a":2})"},
        Refusal{"DuplicateWithSameValue", R"({"a":1,"b":2,"a":1})"},
        Refusal{"DuplicateNested", R"({"x":{"y":{"a":1,"a":[]}}})"},
        Refusal{"DuplicateInsideArray", R"([{"a":1},{"b":{"c":1,"c":2}}])"},
        Refusal{"DuplicateAfterEscape", R"({"a":1,"\u0061":2})"},
        Refusal{"TooDeep", nested_arrays(kMaxDepth + 1)},
        Refusal{"TooDeepObjects",
                [] {
                  std::string s;
                  // The loop runs kMaxDepth + 1 times because i goes from 0 through kMaxDepth, so
                  // this case is one object level past the limit.
                  for (int i = 0; i <= kMaxDepth; ++i) s += R"({"a":)";
                  s += "1";
                  s += std::string(kMaxDepth + 1, '}');
                  return s;
                }()},
        Refusal{"FarTooDeep", nested_arrays(200000)}),
    [](const auto& info) { return std::string(info.param.name); });

// Exactly kMaxDepth levels are accepted, and the dump gives back the input text unchanged.
TEST(ParseStrict, AcceptsNestingUpToTheLimit) {
  auto parsed = parse_strict(nested_arrays(kMaxDepth));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  Json copy = *parsed;  // copying recurses per level: the limit keeps it safe
  EXPECT_EQ(dump(copy), nested_arrays(kMaxDepth));
}

// The duplicate key's name appears in the error context even when the duplicate is nested inside
// another object.
TEST(ParseStrict, NamesTheDuplicateKey) {
  auto parsed = parse_strict(R"({"outer":{"peerId":1,"peerId":2}})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().context().find("peerId"), std::string::npos) << parsed.error().context();
}

TEST(ParseStrict, DoesNotEchoTheInputInTheError) {
  auto parsed = parse_strict(R"({"token":"s3cr3t-value)");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().display().find("s3cr3t"), std::string::npos) << parsed.error().display();
  EXPECT_NE(parsed.error().context().find("line 1"), std::string::npos)
      << "the position is kept: " << parsed.error().context();
}

TEST(ParseStrict, ReadsANumberBeyondTheRangeOfADoubleAsInfinite) {
  // Once refused ("number overflow"), which made a whole reply unreadable for
  // one member nobody needed.
  for (const auto& [text, expected] :
       {std::pair{"1e400", HUGE_VAL}, std::pair{"[-1e400]", -HUGE_VAL},
        std::pair{R"({"pin":98765e4321})", HUGE_VAL}, std::pair{"123456789e999999", HUGE_VAL}}) {
    auto parsed = parse_strict(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().display();
    // Picks the number from whichever form the case uses: the first array element, the "pin"
    // member, or the root itself.
    const Json* number = parsed->is_array()    ? &(*parsed)[0]
                         : parsed->is_object() ? member(*parsed, "pin")
                                               : &*parsed;
    ASSERT_TRUE(number->is_number_float()) << text;
    EXPECT_EQ(number->get<double>(), expected) << text;
  }
  // Too small for a double: zero, with its sign.
  auto tiny = parse_strict("[1e-400,-1e-400]");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ((*tiny)[0].get<double>(), 0.0);
  EXPECT_TRUE(std::signbit((*tiny)[1].get<double>()));
}

// Each of the four texts holds an invalid number, and neither digit run may appear in any of their
// errors.
TEST(ParseStrict, DoesNotEchoAnInvalidNumberInTheError) {
  for (const char* text : {"1e", "[-98765x]", R"({"pin":0123456789})", "123456789e+"}) {
    auto parsed = parse_strict(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    const std::string display = parsed.error().display();
    for (const char* token : {"98765", "123456789"}) {
      EXPECT_EQ(display.find(token), std::string::npos) << text << " gave: " << display;
    }
  }
}

// One document holding a member of every kind, for the accessor tables.
const Json& sample() {
  // The document is parsed once and kept; dereferencing the result assumes the parse succeeds.
  // overI64 is one past the int64 maximum and overU64 one past the uint64 maximum. whole, exp and
  // negZero are integral values written in float syntax, and numstr is a number inside a string.
  static const Json value = *parse_strict(R"({
    "str": "text", "yes": true, "zero": 0, "neg": -7, "big": 18446744073709551615,
    "i64max": 9223372036854775807, "i64min": -9223372036854775808,
    "overI64": 9223372036854775808, "overU64": 18446744073709551616,
    "half": 1.5, "whole": 2.0, "exp": 1e3, "negZero": -0.0,
    "null": null, "obj": {}, "arr": [], "numstr": "12"
  })");
  return value;
}

// get_i64 accepts only values held as integers in int64 range. So 2.0, 1e3 and -0.0 are refused
// even though their values are integral.
TEST(JsonAccessors, GetI64AcceptsOnlyIntegersInRange) {
  const Json& v = sample();
  EXPECT_EQ(get_i64(v, "zero"), 0);
  EXPECT_EQ(get_i64(v, "neg"), -7);
  EXPECT_EQ(get_i64(v, "i64max"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(get_i64(v, "i64min"), std::numeric_limits<std::int64_t>::min());
  for (const char* key : {"overI64", "big", "overU64", "half", "whole", "exp", "negZero", "str",
                          "numstr", "yes", "null", "obj", "arr", "missing"}) {
    EXPECT_EQ(get_i64(v, key), std::nullopt) << key;
  }
}

// 2^63 fits in uint64 though not in int64, so get_u64 accepts overI64 while get_i64 refuses it.
TEST(JsonAccessors, GetU64AcceptsOnlyNonNegativeIntegersInRange) {
  const Json& v = sample();
  EXPECT_EQ(get_u64(v, "zero"), 0u);
  EXPECT_EQ(get_u64(v, "big"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(get_u64(v, "overI64"), 9223372036854775808ull);
  for (const char* key : {"neg", "i64min", "overU64", "half", "whole", "exp", "negZero", "str",
                          "numstr", "yes", "null", "obj", "arr", "missing"}) {
    EXPECT_EQ(get_u64(v, key), std::nullopt) << key;
  }
}

// Values built in code may be stored as signed or unsigned integers. Either storage reads through
// the other accessor when the value fits its range.
TEST(JsonAccessors, IntegersBuiltInCodeReadEitherWay) {
  const Json v = {{"signedFive", std::int64_t{5}},
                  {"signedMinus", std::int64_t{-5}},
                  {"unsignedBig", std::numeric_limits<std::uint64_t>::max()}};
  EXPECT_EQ(get_u64(v, "signedFive"), 5u);
  EXPECT_EQ(get_i64(v, "signedFive"), 5);
  EXPECT_EQ(get_u64(v, "signedMinus"), std::nullopt);
  EXPECT_EQ(get_i64(v, "unsignedBig"), std::nullopt);
}

// get_f64 accepts integers as well as floats, so -7 reads as -7.0. Every non-number is refused,
// including a numeric string.
TEST(JsonAccessors, GetF64AcceptsAnyNumber) {
  const Json& v = sample();
  EXPECT_EQ(get_f64(v, "half"), 1.5);
  EXPECT_EQ(get_f64(v, "whole"), 2.0);
  EXPECT_EQ(get_f64(v, "exp"), 1000.0);
  EXPECT_EQ(get_f64(v, "neg"), -7.0);
  for (const char* key : {"numstr", "yes", "null", "obj", "arr", "missing"}) {
    EXPECT_EQ(get_f64(v, key), std::nullopt) << key;
  }
}

TEST(JsonAccessors, OtherKindsRefuseEveryOtherType) {
  const Json& v = sample();
  EXPECT_EQ(get_string(v, "str"), "text");
  EXPECT_EQ(get_bool(v, "yes"), true);
  EXPECT_NE(get_object(v, "obj"), nullptr);
  EXPECT_NE(get_array(v, "arr"), nullptr);
  // null matches none of these kinds, so each of these accessors refuses it.
  for (const char* key : {"zero", "half", "null", "obj", "arr", "missing"}) {
    EXPECT_EQ(get_string(v, key), std::nullopt) << key;
  }
  for (const char* key : {"zero", "str", "null", "obj", "missing"}) {
    EXPECT_EQ(get_bool(v, key), std::nullopt) << key;
  }
  for (const char* key : {"arr", "str", "null", "missing"}) {
    EXPECT_EQ(get_object(v, key), nullptr) << key;
  }
  for (const char* key : {"obj", "str", "null", "missing"}) {
    EXPECT_EQ(get_array(v, key), nullptr) << key;
  }
}

// Only objects have members. An array is not searched by position, so "0" finds nothing in
// ["str"].
TEST(JsonAccessors, NonObjectsHaveNoMembers) {
  for (const Json& v : {Json(nullptr), Json::array({"str"}), Json("str"), Json(3)}) {
    EXPECT_EQ(member(v, "str"), nullptr) << v.dump();
    EXPECT_EQ(get_string(v, "str"), std::nullopt);
    EXPECT_EQ(get_i64(v, "0"), std::nullopt);
  }
}

TEST(JsonDump, IsCompact) {
  EXPECT_EQ(dump(*parse_strict(R"({ "a" : [ 1 , 2 ] , "b" : "x" })")), R"({"a":[1,2],"b":"x"})");
}

// Each invalid byte sequence becomes one replacement character: the lone 0xff, the truncated
// three-byte sequence and the lone 0xc0. The valid letters around them are kept.
TEST(JsonDump, ReplacesInvalidUtf8) {
  const Json value = {{"k", std::string("a\xff"
                                        "b\xe2\x82")}};
  EXPECT_EQ(dump(value),
            "{\"k\":\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"}");
  OrderedJson ordered;
  ordered["k"] = std::string("\xc0");
  EXPECT_EQ(dump(ordered), "{\"k\":\"\xEF\xBF\xBD\"}");
}

// Insertion order is kept at every level, so "y" stays before "b" in the nested object.
TEST(JsonDump, OrderedKeepsInsertionOrder) {
  OrderedJson value;
  value["zeta"] = 1;
  value["alpha"] = 2;
  value["mid"] = OrderedJson::object({{"y", 1}, {"b", 2}});
  EXPECT_EQ(dump(value), R"({"zeta":1,"alpha":2,"mid":{"y":1,"b":2}})");
}

}  // namespace
}  // namespace j4::core::json
