#pragma once
// A fake of the account API on a loopback TestHttpServer, written from what
// the sign-in and the Space activation expect of it. Every call must carry
// "authorization: Bearer <the user's access token>", else it gets 401.
//
//   GET  /user/v1/me                          {"userId": <user id>}
//   GET  /user/v1/spaces                      the Space list (a JSON array text)
//   POST /user/v1/spaces/<space id>/activate  {"access_token": "space-token:<space id>"}
//
// Each endpoint's next replies can be scripted; every request is recorded,
// with its raw target (the Space id arrives percent-encoded).

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/test_http_server.hpp"

namespace j4::testing {

enum class AccountEndpoint { Me, Spaces, Activate };

class AccountApiFake {
 public:
  AccountApiFake(std::string access_token, std::string user_id,
                 std::shared_ptr<const TestCertificates> tls = nullptr);
  ~AccountApiFake();
  AccountApiFake(const AccountApiFake&) = delete;
  AccountApiFake& operator=(const AccountApiFake&) = delete;

  std::string base_url() const { return server_->base_url(); }
  TestHttpServer& server() { return *server_; }

  // The JSON text /user/v1/spaces answers; by default one Space "space-1"
  // named "Casa" with the role "owner".
  void set_spaces(std::string json);
  // Replaces the next reply of `endpoint` (first in, first out).
  void push_reply(AccountEndpoint endpoint, Reply reply);

  std::vector<RecordedRequest> requests(AccountEndpoint endpoint) const;

 private:
  Reply answer(AccountEndpoint endpoint, const RecordedRequest& request);

  const std::string access_token_;
  const std::string user_id_;
  mutable std::mutex mutex_;
  std::string spaces_;
  std::map<AccountEndpoint, std::deque<Reply>> queued_;
  std::map<AccountEndpoint, std::vector<RecordedRequest>> received_;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
