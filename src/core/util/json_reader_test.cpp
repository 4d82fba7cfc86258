/*
 * Tests read_json against texts it must refuse and texts it must accept, each read three ways by
 * read_as, to show that the check of unread or mis-typed values does not depend on how much the
 * callback takes. Further tests cover unescaping, number reading at the top and inside an array,
 * the rule that a value is read once and only inside its own callback, and in-place versus copied
 * text. They also cover byte order marks, a read nested inside a callback, and the wording of
 * errors, which must say where a fault is without quoting the input. Helpers build long or deep
 * texts from counts, so limits such as kMaxDepth are reached exactly.
 */
#include "core/util/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace j4::core::json {
namespace {

// Three ways of reading a document: the check must not depend on which.
enum class Reading { Nothing, Whole, TopLevelAsTheWrongType };

// Only the Result is returned; callers check whether the text was accepted. Nothing leaves the
// root wholly unread, Whole takes it all through tree(), and TopLevelAsTheWrongType leaves each
// top-level member unread after a failed request.
Result<void> read_as(const std::string& text, Reading reading) {
  return read_json(text, [&](JsonValue& root) {
    switch (reading) {
      case Reading::Nothing:
        return;
      case Reading::Whole:
        (void)root.tree();
        return;
      case Reading::TopLevelAsTheWrongType:
        // When the root is not an object, members returns false with no call, so this case reads
        // as little as Nothing.
        root.members([](std::string_view, JsonValue& value) {
          // Each asked for as a type it may not be, then left.
          if (value.type() == JsonValue::Type::String) {
            (void)value.number();
          } else {
            (void)value.text();
          }
        });
        return;
    }
  });
}

// Puts all the openers before all the closers, e.g. nested("[", "]", 3) gives "[[[]]]". Alone,
// kMaxDepth levels are accepted; wrapped in an object they make one level too many and are
// refused.
std::string nested(std::string_view open, std::string_view close, int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// `depth` objects inside each other around a number.
std::string deep_objects(int depth) {
  // deep_objects(2) gives {"a":{"a":1}}; inside "[" it gives kMaxDepth + 1 containers in
  // TooDeepObjects.
  std::string out;
  for (int i = 0; i < depth; ++i) out += "{\"a\":";
  out += "1";
  for (int i = 0; i < depth; ++i) out += "}";
  return out;
}

// object_with_keys(2, "k0") gives {"k0":0,"k1":1,"k0":0}: the last key repeats an earlier one only
// when it names k0 to k(count-1), so "last" makes no duplicate.
std::string object_with_keys(int count, std::string_view repeated_at_end) {
  std::string out = "{";
  for (int i = 0; i < count; ++i)
    out += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return out + "\"" + std::string(repeated_at_end) + "\":0}";
}

// name becomes the test's name through the lambda that closes the instantiation, so each must be
// unique and usable as a test name.
struct Refused {
  const char* name;
  std::string text;
};

class ReadJsonRefuses : public ::testing::TestWithParam<Refused> {};

// simdjson checks a value only as far as it is read; what nobody reads must be
// refused all the same, to its last byte.
TEST_P(ReadJsonRefuses, HoweverMuchOfItIsRead) {
  for (const Reading reading :
       {Reading::Nothing, Reading::Whole, Reading::TopLevelAsTheWrongType}) {
    const auto read = read_as(GetParam().text, reading);
    ASSERT_FALSE(read.has_value()) << static_cast<int>(reading);
    EXPECT_EQ(read.error().code_text(), "invalid_json");
  }
}

// Most cases hide the fault in a member that no reading takes as its own type, so only the check
// on return can find it. The last group places something after a complete top-level value, and
// OnlySpace and Empty hold no value at all.
INSTANTIATE_TEST_SUITE_P(
    Unread, ReadJsonRefuses,
    ::testing::Values(
        Refused{"InvalidEscape", R"({"skip":"\x41","keep":1})"},
        Refused{"LoneHighSurrogate", R"({"skip":"\ud800","keep":1})"},
        Refused{"LoneLowSurrogate", R"({"skip":["\udc00"],"keep":1})"},
        Refused{"ShortUnicodeEscape", R"({"skip":"\u00e","keep":1})"},
        Refused{"EscapedKey", R"({"sk\ip":1})"}, Refused{"LeadingZero", R"({"skip":01})"},
        Refused{"BareMinus", R"({"skip":-})"}, Refused{"NoFractionDigits", R"({"skip":1.})"},
        Refused{"NoExponentDigits", R"({"skip":[1e]})"}, Refused{"PlusSign", R"({"skip":+1})"},
        Refused{"HexNumber", R"({"skip":0x10})"}, Refused{"ShortNull", R"({"skip":nul})"},
        Refused{"ShortTrue", R"({"skip":[tru]})"}, Refused{"LongFalse", R"({"skip":falsey})"},
        Refused{"LongNull", R"({"skip":nulll})"}, Refused{"CapitalTrue", R"({"skip":True})"},
        Refused{"DuplicateInside", R"({"skip":{"a":1,"a":2},"keep":1})"},
        Refused{"DuplicateDeeper", R"({"skip":[{"b":{"a":1,"a":[]}}]})"},
        Refused{"DuplicateByEscape", R"({"skip":{"\u0061":1,"a":2}})"},
        Refused{"BrokenObjectAmongEmpties", R"({"skip":[{},[],{"a" 1}]})"},
        Refused{"BrokenArrayAmongEmpties", R"({"skip":[[],{},[1 2]]})"},
        Refused{"DuplicateAmongEmpties", R"({"skip":[{},{"a":[],"a":{}}]})"},
        Refused{"LiteralAmongEmpties", R"({"skip":[{},[],nul]})"},
        Refused{"DuplicateEmptyKey", R"({"skip":{"":1,"b":2,"":3}})"},
        Refused{"DuplicateFirstByteAlike", R"({"skip":{"ab":1,"ac":2,"ab":3}})"},
        Refused{"DuplicatePastSixteenKeys", object_with_keys(40, "k3")},
        Refused{"DuplicateLastOfMany", object_with_keys(1000, "k999")},
        Refused{"TooDeepInside", "{\"skip\":" + nested("[", "]", kMaxDepth) + "}"},
        Refused{"TooDeepObjects", "[" + deep_objects(kMaxDepth) + "]"},
        Refused{"MissingComma", R"({"skip":[1 2]})"},
        Refused{"MissingColon", R"({"skip":{"a" 1}})"},
        Refused{"TrailingCommaInObject", R"({"skip":{"a":1,}})"},
        Refused{"TrailingCommaInArray", R"({"skip":[1,]})"},
        Refused{"LeadingComma", R"({"skip":[,1]})"}, Refused{"NumberKey", R"({"skip":{1:2}})"},
        Refused{"Unclosed", R"({"skip":[1,2)"}, Refused{"WrongCloser", R"({"skip":[1,2}})"},
        Refused{"RawTab", "{\"skip\":\"a\tb\"}"},
        Refused{"RawNul", std::string("{\"s\":\"a\0\"}", 9)},
        Refused{"InvalidUtf8", "{\"skip\":\"\xc3\x28\"}"},
        Refused{"OverlongUtf8", "{\"skip\":\"\xc0\xaf\"}"},
        Refused{"EncodedSurrogate", "{\"skip\":\"\xed\xa0\x80\"}"},
        Refused{"FormFeedAsSpace", "{\"a\":1}\f"}, Refused{"TextAfter", R"({"a":1} x)"},
        Refused{"SecondDocument", R"({"a":1}{})"}, Refused{"ExtraCloser", "[1]]"},
        Refused{"TwoTexts", R"("a" "b")"}, Refused{"TwoNumbers", "1 2"},
        Refused{"HugeNumberThenMore", "1e400 2"},
        Refused{"BigIntegerThenText", "18446744073709551616 x"}, Refused{"NullThenMore", "null x"},
        Refused{"NullThenDigit", "null1 "}, Refused{"NullThenSemicolon", "null;\r"},
        Refused{"FalseThenSemicolon", "false;"}, Refused{"TrueThenLetter", "truex\n"},
        Refused{"ShortFalseAtTop", "fals"}, Refused{"TextThenNumber", "\"text\" 5"},
        Refused{"OnlySpace", " \n\t "}, Refused{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadJson, AcceptsWhatIsSoundWhateverIsRead) {
  const std::string documents[] = {
      R"({"a":[1,-2.5e-3,"x\u00e9\n",true,false,null,{"b":{}}],"c":"\ud83d\ude00"})",
      nested("[", "]", kMaxDepth),
      R"({"a":[{},[],[{}],[[]],{"b":[]},1,"x",null,[{},{"c":{}}]]})",
      object_with_keys(1000, "last"),
      "  \"only a text\"\r\n",
      "null\n",
      " true\t",
      "false ",
      "null",
      "-0",
      "1e400",
      "18446744073709551616",
      std::string("{\"k\":\"a\\u0000b\"}"),
  };
  for (const auto& text : documents) {
    for (const Reading reading :
         {Reading::Nothing, Reading::Whole, Reading::TopLevelAsTheWrongType}) {
      const auto read = read_as(text, reading);
      // The streamed message is built only when the check fails, so read.error() is reached only
      // when read holds an error.
      EXPECT_TRUE(read.has_value()) << text.substr(0, 60) << ": " << read.error().display();
    }
  }
}

// The second key is written with an escape and must arrive as "esc"; value_or("?") marks a member
// that did not read as text.
TEST(ReadJson, HandsOverKeysAndTextsUnescaped) {
  std::vector<std::pair<std::string, std::string>> members;
  const auto read =
      read_json(R"({"plain":"text","\u0065sc":"a\"b\\c\u00e9\ud83d\ude00"})", [&](JsonValue& root) {
        root.members([&](std::string_view key, JsonValue& value) {
          members.emplace_back(key, value.text().value_or("?"));
        });
      });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(members, (std::vector<std::pair<std::string, std::string>>{
                         {"plain", "text"}, {"esc", "a\"b\\c\u00e9\U0001F600"}}));
}

struct NumberCase {
  const char* text;
  JsonNumber expected;
};

// Each expected value is built with the C++ type the text should yield: unsigned for non-negative
// integers, signed for negative ones and "-0", and double once an integer leaves 64-bit range or
// the text has a fraction or exponent.
TEST(ReadJson, ReadsNumbersAsWritten) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {"0", {std::uint64_t{0}}},
      {"-0", {std::int64_t{0}}},
      {"42", {std::uint64_t{42}}},
      {"-42", {std::int64_t{-42}}},
      {"18446744073709551615", {std::numeric_limits<std::uint64_t>::max()}},
      {"18446744073709551616", {18446744073709551616.0}},
      {"-9223372036854775808", {std::numeric_limits<std::int64_t>::min()}},
      {"-9223372036854775809", {-9223372036854775809.0}},
      {"2.0", {2.0}},
      {"1e3", {1000.0}},
      {"-1.5E-2", {-0.015}},
      {"1e400", {inf}},
      {"-1e400", {-inf}},
      {"1e-400", {0.0}},
      // Fractions of more than 19 digits, which simdjson's own reading loses.
      {"3.546744073719551615", {3.546744073719551615}},
      {"1000000000.000000001", {1000000000.0}},
      {"-1.00000000000000000001e5", {-100000.0}},
      {"123456789012345678901234567890", {123456789012345678901234567890.0}},
  };
  for (const auto& c : cases) {
    // At the top, where simdjson reads a scalar its own way, and inside an array.
    for (const std::string& text : {std::string(c.text), "[" + std::string(c.text) + " ]"}) {
      std::optional<JsonNumber> got;
      const auto read = read_json(text, [&](JsonValue& root) {
        // For a scalar root, elements returns false without a call, and the root itself is then
        // read as a number.
        if (!root.elements([&](JsonValue& element) { got = element.number(); })) {
          got = root.number();
        }
      });
      ASSERT_TRUE(read.has_value()) << text << ": " << read.error().display();
      ASSERT_TRUE(got.has_value()) << text;
      EXPECT_EQ(got->value, c.expected.value) << text;
    }
  }
}

// Shows three refusals: a second text() on the same value, a read of the outer value from inside
// its child's callback, and members on a root whose members were already read.
TEST(ReadJson, AValueIsReadOnceAndOnlyInItsOwnCallback) {
  std::optional<std::string_view> first;
  std::optional<std::string_view> again;
  std::optional<std::string_view> outer_inside;
  std::optional<bool> inner;
  const auto read = read_json(R"({"a":"x","b":{"c":true}})", [&](JsonValue& root) {
    root.members([&](std::string_view key, JsonValue& value) {
      if (key == "a") {
        first = value.text();
        again = value.text();
      } else {
        value.members([&](std::string_view, JsonValue& c) {
          outer_inside = value.text();  // the outer value is not this callback's
          inner = c.boolean();
        });
      }
    });
    // The first members call has already read the root, so a second one gets false and calls
    // nothing.
    EXPECT_FALSE(root.members([](std::string_view, JsonValue&) {})) << "read already";
  });
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(first, "x");
  EXPECT_EQ(again, std::nullopt);
  EXPECT_EQ(outer_inside, std::nullopt);
  EXPECT_EQ(inner, true);
}

// A request for the wrong type leaves the value as it was: number() and elements() fail on the
// string "12", and text() still reads it afterwards.
TEST(ReadJson, AValueAskedForAsAnotherTypeCanStillBeRead) {
  std::optional<JsonNumber> as_number;
  std::optional<std::string_view> as_text;
  bool as_array = true;
  const auto read = read_json(R"(["12"])", [&](JsonValue& root) {
    root.elements([&](JsonValue& element) {
      as_number = element.number();
      as_array = element.elements([](JsonValue&) {});
      as_text = element.text();
    });
  });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(as_number, std::nullopt);
  EXPECT_FALSE(as_array);
  EXPECT_EQ(as_text, "12");
}

TEST(ReadJson, ReadsAStringInPlaceOrFromACopyAlike) {
  // Large enough to be read with buffers of its own; in place when the
  // string has room past its end, copied when it has none.
  std::string roomy = R"({"keep":")" + std::string(100'000, 'k') + R"(","skip":[1,2,3]})";
  // The copy is taken before the reserve below, so tight does not share roomy's spare capacity and
  // gives the reader no room past its end.
  std::string tight = roomy;
  tight.shrink_to_fit();
  roomy.reserve(roomy.size() + 4096);
  for (const std::string* text : {&roomy, &tight}) {
    std::size_t kept = 0;
    const auto read = read_json(*text, [&](JsonValue& root) {
      root.members([&](std::string_view key, JsonValue& value) {
        if (key == "keep") kept = value.text().value_or("").size();
      });
    });
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(kept, 100'000u);
  }
  // A view is always copied: what lies past its end is not the reader's.
  const std::string_view view(roomy.data(), roomy.size() - 1);
  EXPECT_FALSE(read_json(view, [](JsonValue&) {}).has_value());
}

TEST(ReadJson, PassesOverAByteOrderMarkBeforeTheDocumentOnly) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string large = R"({"keep":")" + std::string(100'000, 'k') + R"("})";
  std::string roomy = bom + large;
  roomy.reserve(roomy.size() + 4096);
  // Covers a small object, a top-level number after a space, and a large document both without and
  // with spare capacity after it.
  for (const std::string& text : {bom + R"({"keep":"small"})", bom + " 7", bom + large, roomy}) {
    std::size_t kept = 0;
    const auto read = read_json(text, [&](JsonValue& root) {
      if (!root.members([&](std::string_view, JsonValue& value) {
            kept = value.text().value_or("").size();
          })) {
        // A root that is not an object should be the number 7 here; kept becomes 1 when it reads
        // as one.
        kept = root.number() ? 1 : 0;
      }
    });
    ASSERT_TRUE(read.has_value()) << text.substr(0, 20) << ": " << read.error().display();
    EXPECT_GT(kept, 0u) << text.substr(0, 20);
  }
  // Refused: a mark with no document, two marks, a mark after white space, a mark inside an array,
  // and two bytes of a mark without the third.
  for (const std::string& text :
       {bom, bom + bom + "{}", " " + bom + "{}", "[" + bom + "1]", std::string("\xEF\xBB{}")}) {
    EXPECT_FALSE(read_json(text, [](JsonValue&) {}).has_value()) << text;
  }
  // Places are counted in the text as given, the mark included.
  const auto late = read_json_detailed(bom + "[1,]", [](JsonValue&) {});
  ASSERT_FALSE(late.has_value());
  // The mark fills bytes 0–2, then '[' is at 3, '1' at 4 and ',' at 5, so the fault is reported at
  // the closing bracket, byte 6.
  EXPECT_EQ(late.error().offset, 6u);
  // The explicit length keeps the NUL: the mark fills bytes 0–2, '[' is at 3 and '"' at 4, so the
  // NUL is at offset 5.
  const std::string with_nul = bom + std::string("[\"\0\"]", 4);
  const auto nul = read_json(with_nul, [](JsonValue&) {});
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().context(), "NUL byte at offset 5");
}

// The outer read is still running when the inner read_json starts on the member's text, and both
// must succeed.
TEST(ReadJson, AReadInsideACallbackHasItsOwnBuffers) {
  std::optional<std::string> inner_text;
  const auto read = read_json(R"({"doc":"{\"x\":\"inner\"}","after":1})", [&](JsonValue& root) {
    root.members([&](std::string_view key, JsonValue& value) {
      if (key != "doc") return;
      // The member's text is copied into a string of its own, and the inner read is given that
      // string.
      const std::string doc(value.text().value_or(""));
      const auto inner = read_json(doc, [&](JsonValue& r) {
        r.members([&](std::string_view, JsonValue& x) { inner_text = std::string(*x.text()); });
      });
      EXPECT_TRUE(inner.has_value());
    });
  });
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(inner_text, "inner");
}

TEST(ReadJson, ErrorsSayWhereButQuoteNothing) {
  struct Case {
    std::string text;
    std::string context;
  };
  const Case cases[] = {
      {"{\n  \"token\": \"s3cr3t\",\n  \"n\": 01\n}", "parse error at line 3, column 8:"},
      {"{\"token\":\"s3cr3t", "parse error at line 1, column 17:"},
      // simdjson finds this before it reads the value: the end is named.
      {"{\"token\":\"s3cr3t\"} s3cr3t", "parse error at line 1, column 25:"},
      {"{\"token\":\"s3cr3t\"} {}", "parse error at line 1, column 20:"},
      {std::string("{\"token\":\"s3cr3t\0\"}", 19), "NUL byte at offset 16"},
      {R"({"s3cr3t":1,"s3cr3t":2})", "duplicate key \"s3cr3t\""},
      {"{\"a\":" + nested("[", "]", kMaxDepth) + "}", "nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    const auto read = read_json(c.text, [](JsonValue&) {});
    ASSERT_FALSE(read.has_value()) << c.text;
    const std::string& context = read.error().context();
    EXPECT_TRUE(context.starts_with(c.context)) << context;
    // Only the duplicate-key wording quotes anything, namely the repeated key itself, so the check
    // that the input is absent skips that case.
    if (!c.context.starts_with("duplicate")) {
      EXPECT_EQ(context.find("s3cr3t"), std::string::npos) << context;
    }
  }
}

}  // namespace
}  // namespace j4::core::json
