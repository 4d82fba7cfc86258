/*
 * Serves a fake account API on a plain or HTTPS test server. Each route funnels into answer(),
 * which records the request, checks the bearer token, then returns a queued scripted reply or a
 * default built from the user id, the Space list or the request path. Handlers and the test's own
 * setters and readers share state under one mutex.
 */
#include "testing/account_api_fake.hpp"

#include "core/util/json.hpp"

namespace j4::testing {
namespace {

constexpr std::string_view kSpacesPrefix = "/user/v1/spaces/";
constexpr std::string_view kActivateSuffix = "/activate";

}  // namespace

AccountApiFake::AccountApiFake(std::string access_token, std::string user_id,
                               std::shared_ptr<const TestCertificates> tls)
    : access_token_(std::move(access_token)),
      user_id_(std::move(user_id)),
      spaces_(R"([{"spaceId":"space-1","name":"Casa","role":"owner"}])") {
  server_ = tls ? std::unique_ptr<TestHttpServer>(std::make_unique<TestHttpsServer>(tls))
                : std::make_unique<TestHttpServer>();
  server_->on("GET", "/user/v1/me",
              [this](const RecordedRequest& r) { return answer(AccountEndpoint::Me, r); });
  server_->on("GET", "/user/v1/spaces",
              [this](const RecordedRequest& r) { return answer(AccountEndpoint::Spaces, r); });
  // Every POST under the Spaces prefix lands here. Paths that do not end in /activate get 404 and
  // are never recorded.
  server_->on_prefix("POST", std::string(kSpacesPrefix), [this](const RecordedRequest& r) {
    if (!r.path.ends_with(kActivateSuffix)) return Reply::empty(404);
    return answer(AccountEndpoint::Activate, r);
  });
}

// Resetting here destroys the server before any other member.
AccountApiFake::~AccountApiFake() { server_.reset(); }

void AccountApiFake::set_spaces(std::string json) {
  std::lock_guard lock(mutex_);
  spaces_ = std::move(json);
}

void AccountApiFake::push_reply(AccountEndpoint endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[endpoint].push_back(std::move(reply));
}

std::vector<RecordedRequest> AccountApiFake::requests(AccountEndpoint endpoint) const {
  std::lock_guard lock(mutex_);
  auto found = received_.find(endpoint);
  return found == received_.end() ? std::vector<RecordedRequest>{} : found->second;
}

Reply AccountApiFake::answer(AccountEndpoint endpoint, const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // The request is recorded before the token check, so rejected calls also show up in requests().
  received_[endpoint].push_back(request);
  if (request.header("authorization") != "Bearer " + access_token_) {
    return Reply::json(R"({"error":"unauthorized"})", 401);
  }
  // A scripted reply is consumed only after the token passes, so a 401 leaves the queue untouched.
  if (auto& queue = queued_[endpoint]; !queue.empty()) {
    Reply scripted = std::move(queue.front());
    queue.pop_front();
    return scripted;
  }
  switch (endpoint) {
    case AccountEndpoint::Me:
      return Reply::json(core::json::dump(core::json::Json{{"userId", user_id_}}));
    case AccountEndpoint::Spaces:
      return Reply::json(spaces_);
    case AccountEndpoint::Activate: {
      // For /user/v1/spaces/abc/activate this strips the 16-byte prefix and the 9-byte suffix,
      // leaving abc. The id stays percent-encoded, as received.
      const std::string space_id =
          request.path.substr(kSpacesPrefix.size(),
                              request.path.size() - kSpacesPrefix.size() - kActivateSuffix.size());
      return Reply::json(
          core::json::dump(core::json::Json{{"access_token", "space-token:" + space_id}}));
    }
  }
  // Reached only when endpoint holds a value outside the three enumerators.
  return Reply::empty(500);
}

}  // namespace j4::testing
