/*
 * Tests parse_space_list on fixed JSON, and tests fetch_identity_and_spaces against a local fake
 * account API set up with token "at-1" and subject "user-1". The fetch tests check the requests
 * the fake recorded and the logged event. Each failure case is checked for its error code or
 * transport failure, its HTTP status, and whether the Space list was requested.
 */
#include "account/identity.hpp"

#include <gtest/gtest.h>

#include "account/login_http.hpp"
#include "testing/account_api_fake.hpp"
#include "testing/recording_logger.hpp"
#include "testing/scoped_env.hpp"

namespace j4::account {
namespace {

using core::json::Json;
using testing::AccountApiFake;
using testing::AccountEndpoint;
using testing::Reply;

// value() throws on text that is not JSON, so each case's elements must parse.
Json parse(std::string_view text) { return core::json::parse_strict(text).value(); }

TEST(SpaceList, KeepsTheEntriesWithAnOfferedRoleAndStringIdAndName) {
  const struct {
    const char* name;
    const char* elements;
    SpaceList spaces;
  } cases[] = {
      {"roles exact and case-sensitive",
       R"([{"spaceId":"a","name":"A","role":"owner"},{"spaceId":"b","name":"B","role":"guest"},
           {"spaceId":"c","name":"C","role":"Member"}])",
       {{"a", "A"}}},
      {"each offered role, in order",
       R"([{"spaceId":"m","name":"M","role":"member"},{"spaceId":"d","name":"D","role":"admin"},
           {"spaceId":"o","name":"O","role":"owner"}])",
       {{"m", "M"}, {"d", "D"}, {"o", "O"}}},
      {"a numeric id is skipped and the rest still read",
       R"([{"spaceId":7,"name":"N","role":"admin"},{"spaceId":"x","name":"X","role":"admin"}])",
       {{"x", "X"}}},
      {"missing or non-text members",
       R"([{"name":"N","role":"owner"},{"spaceId":"s","role":"owner"},
           {"spaceId":"s","name":null,"role":"owner"},{"spaceId":"s","name":"S"}])",
       {}},
      {"empty texts are kept", R"([{"spaceId":"","name":"","role":"owner"}])", {{"", ""}}},
      {"elements of any kind", R"([1,"owner",null,[],{}])", {}},
      {"empty", "[]", {}},
  };
  // Names the case on failure. The expected list holds only id and name, in input order.
  for (const auto& c : cases) EXPECT_EQ(parse_space_list(parse(c.elements)), c.spaces) << c.name;
}

class IdentityTest : public ::testing::Test {
 protected:
  // Uses the fixture's fake and client with token "at-1". The subject defaults to the one the fake
  // was set up with.
  LoginResult<SpaceList> fetch(std::string_view subject = "user-1") {
    return fetch_identity_and_spaces(client_, api_.base_url(), "at-1", subject);
  }

  // Declared first, so the proxy variables are cleared before the fake and the client below are
  // built; members are built in declaration order.
  testing::ScopedEnv env_ = testing::ScopedEnv::without_proxies();
  AccountApiFake api_{"at-1", "user-1"};
  core::http::Client client_ = make_login_client(std::nullopt);
};

TEST_F(IdentityTest, ChecksTheSubjectThenReadsTheSpacesWithTheToken) {
  testing::RecordingLogger logger;
  api_.set_spaces(R"([{"spaceId":"s-1","name":"Casa","role":"owner"},
                      {"spaceId":"s-2","name":"Loja","role":"viewer"}])");
  auto spaces = fetch();
  ASSERT_TRUE(spaces) << spaces.error().error.display();
  EXPECT_EQ(*spaces, (SpaceList{{"s-1", "Casa"}}));
  // Each read happens exactly once, and each carries the bearer token.
  for (auto endpoint : {AccountEndpoint::Me, AccountEndpoint::Spaces}) {
    const auto requests = api_.requests(endpoint);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer at-1");
  }
  // A fetch logs exactly one Info message to the diagnostics channel.
  EXPECT_EQ(logger.messages(log::Level::Info, "j4_diagnostics"),
            std::vector<std::string>{"identity_profile_fetch_started"});
}

TEST_F(IdentityTest, AnEmptySpaceListIsNoFailure) {
  api_.set_spaces("[]");
  auto spaces = fetch();
  ASSERT_TRUE(spaces);
  EXPECT_TRUE(spaces->empty());
}

// The 65'536 padding characters alone exceed the 65'536-byte profile limit, and 262'144 blanks
// plus brackets exceed the list's 262'144-byte limit. Both therefore fail in transport, without a
// code or status. A numeric userId 1 does not match the string subject "1".
TEST_F(IdentityTest, FailuresOfTheTwoReads) {
  const struct {
    const char* name;
    AccountEndpoint endpoint;
    Reply reply;
    const char* subject;
    const char* code;  // empty: a transport failure
    long status;
    bool reads_spaces;
  } cases[] = {
      {"another user", AccountEndpoint::Me, Reply::json(R"({"userId":"user-2"})"), "user-1",
       "identity_subject_mismatch", 0, false},
      {"the subject in another case", AccountEndpoint::Me, Reply::json(R"({"userId":"USER-1"})"),
       "user-1", "identity_subject_mismatch", 0, false},
      {"userId a number", AccountEndpoint::Me, Reply::json(R"({"userId":1})"), "1",
       "identity_subject_mismatch", 0, false},
      {"no userId", AccountEndpoint::Me, Reply::json("{}"), "user-1", "identity_subject_mismatch",
       0, false},
      {"me not JSON", AccountEndpoint::Me, Reply::text("user-1"), "user-1", "invalid_json", 0,
       false},
      {"me over 64 KiB although it matches", AccountEndpoint::Me,
       Reply::json(R"({"userId":"user-1","pad":")" + std::string(65'536, 'p') + R"("})"), "user-1",
       "", 0, false},
      {"me refused", AccountEndpoint::Me, Reply::json("{}", 401), "user-1", "", 401, false},
      {"the list wrapped in an object", AccountEndpoint::Spaces,
       Reply::json(R"({"spaces":[{"spaceId":"a","name":"A","role":"owner"}]})"), "user-1",
       "invalid_json", 0, true},
      {"the list not JSON", AccountEndpoint::Spaces, Reply::json("[{"), "user-1", "invalid_json", 0,
       true},
      {"the list over 256 KiB", AccountEndpoint::Spaces,
       Reply::json("[" + std::string(262'144, ' ') + "]"), "user-1", "", 0, true},
      {"the list failing", AccountEndpoint::Spaces, Reply::json("{}", 503), "user-1", "", 503,
       true},
      {"a redirect is refused without a status", AccountEndpoint::Me,
       Reply::redirect("/user/v1/me2"), "user-1", "", 0, false},
  };
  // Each case gets a fresh fake with its reply pushed for its endpoint, so no reply carries over
  // between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountApiFake api("at-1", "user-1");
    api.push_reply(c.endpoint, c.reply);
    // Its own client, closed before the fake, which then stops at once.
    const core::http::Client client = make_login_client(std::nullopt);
    auto spaces = fetch_identity_and_spaces(client, api.base_url(), "at-1", c.subject);
    ASSERT_FALSE(spaces);
    // An empty expected code marks a transport failure, whose error then has no code at all.
    EXPECT_EQ(spaces.error().error.has_code(), *c.code != '\0') << spaces.error().error.display();
    if (*c.code != '\0') {
      EXPECT_EQ(spaces.error().error.code_text(), c.code);
    }
    // The status is 0 where no HTTP status applies: subject mismatches, JSON errors, size limits
    // and the refused redirect.
    EXPECT_EQ(spaces.error().http_status, c.status);
    // Any failure of the profile read must stop before the Space list is requested.
    EXPECT_EQ(api.requests(AccountEndpoint::Spaces).size(), c.reads_spaces ? 1u : 0u);
  }
}

TEST_F(IdentityTest, TheOtherLimitOfEachReadStillPasses) {
  // 64 KiB of Space list is far below its own limit.
  api_.set_spaces(R"([{"spaceId":"a","name":")" + std::string(100'000, 'n') +
                  R"(","role":"owner"}])");
  auto spaces = fetch();
  ASSERT_TRUE(spaces) << spaces.error().error.display();
  EXPECT_EQ(spaces->size(), 1u);
}

}  // namespace
}  // namespace j4::account
