/*
 * Checks that each text reader of the portable state returns its default for missing keys, for
 * keys of the wrong type and for states that are not objects at all. It also checks that
 * request_id_value keeps the id's own type.
 */
#include "portable/portable_state.hpp"

#include <gtest/gtest.h>

namespace j4::portable {
namespace {

using core::json::Json;

TEST(PortableStateReaders, MissingOrOtherTypesCountAsTheDefaults) {
  struct Case {
    Json state;
    const char* name;
    const char* request_id;
    const char* mode;
  };
  // The last three states are an array, a number and null. The readers still answer "idle", "" and
  // "off" for them instead of failing.
  const Case cases[] = {
      {Json{{"state", "active"}, {"requestId", "r-1"}, {"mode", "receive"}}, "active", "r-1",
       "receive"},
      {Json::object(), "idle", "", "off"},
      {Json{{"state", 3}, {"requestId", 7}, {"mode", true}}, "idle", "", "off"},
      {Json::array({1, 2}), "idle", "", "off"},
      {Json(5), "idle", "", "off"},
      {Json(nullptr), "idle", "", "off"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state_name(c.state), c.name) << c.state.dump();
    EXPECT_EQ(request_id_text(c.state), c.request_id) << c.state.dump();
    EXPECT_EQ(mode_text(c.state), c.mode) << c.state.dump();
  }
}

TEST(PortableStateReaders, TheRequestIdValueIsCopiedAsItCame) {
  EXPECT_EQ(request_id_value(Json{{"requestId", "r-1"}}), "r-1");
  // A numeric id comes back as the number 7, while request_id_text gives "" for the same state.
  EXPECT_EQ(request_id_value(Json{{"requestId", 7}}), 7);
  EXPECT_EQ(request_id_value(Json::object()), nullptr);
  EXPECT_EQ(request_id_value(Json::array()), nullptr);
  EXPECT_EQ(idle_portable_state(), (Json{{"state", "idle"}}));
  EXPECT_EQ(closed_portable_state(), (Json{{"state", "closed"}}));
}

}  // namespace
}  // namespace j4::portable
