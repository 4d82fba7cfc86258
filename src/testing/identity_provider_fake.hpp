#pragma once
// A fake of the identity provider on a loopback TestHttpServer, written from
// what the sign-in expects of it:
//
//   GET  /authorize               remembers the PKCE challenge, the nonce, the
//                                 client id and the redirect URI under a new
//                                 code, then calls the redirect URI with the
//                                 code and the state as the browser would after
//                                 the user signed in, and answers 200
//   POST /token                   accepts each code once, for the same client id
//                                 and redirect URI, and only with a verifier
//                                 whose SHA-256 is the challenge; answers an
//                                 access token and an RS256 ID token
//   GET  /.well-known/jwks.json   the key set with the signing key
//
// Every reply can be replaced by a scripted one; every request is recorded.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.hpp"
#include "testing/test_http_server.hpp"
#include "testing/test_rsa_key.hpp"

namespace j4::testing {

struct IdentityProviderSettings {
  std::string client_id = "j4-desktop-test";
  std::string subject = "user-1";  // the ID token's "sub"
  std::string access_token = "user-access-token";
  std::string kid = "test-key";
  // Serve the modulus with a leading zero byte.
  bool modulus_leading_zero = false;
  std::int64_t token_lifetime_seconds = 600;
};

// One authorize request and what the fake made of it.
struct AuthorizeCall {
  RecordedRequest request;
  std::string code;  // issued for it; empty when the request was refused
  std::optional<std::string> param(std::string_view name) const { return request.param(name); }
};

// The loopback listener's answer to one callback the fake made.
struct CallbackReply {
  long status = 0;  // 0: no HTTP reply (refused, reset, closed without one)
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> header(std::string_view name) const;
};

class IdentityProviderFake {
 public:
  explicit IdentityProviderFake(IdentityProviderSettings settings = {},
                                std::shared_ptr<const TestCertificates> tls = nullptr);
  ~IdentityProviderFake();
  IdentityProviderFake(const IdentityProviderFake&) = delete;
  IdentityProviderFake& operator=(const IdentityProviderFake&) = delete;

  // The base address, "http(s)://127.0.0.1:<port>": the issuer.
  std::string issuer() const;
  const IdentityProviderSettings& settings() const { return settings_; }
  TestHttpServer& server() { return *server_; }

  // The queries of the callbacks that authorize makes, in order (each sent to
  // the redirect URI after "?"). By default the one good callback.
  using CallbackScript = std::function<std::vector<std::string>(const AuthorizeCall& call)>;
  void set_callback_script(CallbackScript script);
  // "code=<code>&state=<state>" of the call.
  static std::string good_callback(const AuthorizeCall& call);

  // Replaces the next token reply (first in, first out).
  void push_token_reply(Reply reply);
  // Changes the ID token's header and claims (JSON objects) before signing.
  void edit_id_token(std::function<void(core::json::Json& header, core::json::Json& claims)> edit);
  // Replaces the key set's reply.
  void set_key_set_reply(Reply reply);

  std::vector<AuthorizeCall> authorize_calls() const;
  std::vector<CallbackReply> callback_replies() const;
  std::vector<RecordedRequest> token_requests() const;
  // The ID tokens the fake's own token replies carried, in order.
  std::vector<std::string> id_tokens() const;
  // Why each token request was refused, in order; empty texts for the ones granted.
  std::vector<std::string> token_verdicts() const;
  // Waits until authorize has been called `count` times and its callbacks made.
  bool wait_for_authorize(std::size_t count, core::Millis timeout) const;

 private:
  struct Pending {
    std::string challenge;
    std::string method;
    std::string client_id;
    std::string redirect_uri;
    std::string nonce;
    bool used = false;
  };

  Reply authorize(const RecordedRequest& request);
  Reply token(const RecordedRequest& request);
  Reply key_set() const;
  std::string refusal(const std::multimap<std::string, std::string>& form, Pending** granted);
  std::string id_token(const Pending& pending) const;

  const IdentityProviderSettings settings_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  CallbackScript callback_script_;
  std::deque<Reply> token_replies_;
  std::optional<Reply> key_set_reply_;
  std::function<void(core::json::Json&, core::json::Json&)> edit_;
  std::map<std::string, Pending> pending_;
  std::vector<AuthorizeCall> authorize_calls_;
  std::size_t authorize_done_ = 0;
  std::vector<CallbackReply> callback_replies_;
  std::vector<RecordedRequest> token_requests_;
  std::vector<std::string> id_tokens_;
  std::vector<std::string> token_verdicts_;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
