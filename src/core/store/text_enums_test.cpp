/*
 * Checks all three name tables. Each value's text follows declaration order and parses back to the
 * same value, and near-miss texts (other case, spaces, unknown words, empty) parse to nothing.
 */
#include "core/store/text_enums.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace j4::core::store {
namespace {

// Each enumeration's texts, in declaration order.
template <typename Enum>
void expect_texts(std::string_view (*name)(Enum), std::optional<Enum> (*parse)(std::string_view),
                  const std::vector<std::string_view>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Casting the loop index relies on the enumerators being numbered 0, 1, 2… in declaration
    // order, as the header gives them.
    const auto value = static_cast<Enum>(i);
    EXPECT_EQ(name(value), texts[i]);
    EXPECT_EQ(parse(texts[i]), value) << texts[i];
  }
}

TEST(TextEnums, TextsFollowDeclarationOrderAndRoundTrip) {
  expect_texts(forward_status_name, parse_forward_status, {"PENDING", "SENT", "FAILED", "SKIPPED"});
  expect_texts(category_name, parse_category, {"PURCHASE", "MESSAGE", "CALENDAR", "SYSTEM"});
  expect_texts(peer_kind_name, parse_peer_kind, {"phone", "desktop"});
}

TEST(TextEnums, ParsingIsExactAndCaseSensitive) {
  // The padded texts show that parsing compares the whole text, neither a prefix nor a trimmed
  // form.
  for (std::string_view text : {"pending", "Pending", "SENT ", " SENT", "QUEUED", ""}) {
    EXPECT_FALSE(parse_forward_status(text)) << '"' << text << '"';
  }
  for (std::string_view text : {"purchase", "Purchase", "SYSTEM\n", "OTHER"}) {
    EXPECT_FALSE(parse_category(text)) << '"' << text << '"';
  }
  for (std::string_view text : {"tablet", "Desktop", "PHONE", "desktop "}) {
    EXPECT_FALSE(parse_peer_kind(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace j4::core::store
