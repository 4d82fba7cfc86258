/*
 * Fakes an OpenID Connect identity provider over a plain or TLS test server. The authorize
 * endpoint checks an authorization-code request with PKCE, records it, and at once calls the
 * redirect URI with scripted query strings. The token endpoint checks the code exchange and issues
 * an RS256-signed ID token, and the key-set endpoint serves the matching public key. Handlers run
 * on server threads, so recorded state and scripts sit behind one mutex, and a condition variable
 * lets a test wait for finished authorize calls. A pending entry keyed by each issued code links
 * the two steps, and each code can be spent once.
 */
#include "testing/identity_provider_fake.hpp"

#include <httplib.h>

#include "core/http/http_client.hpp"
#include "core/util/base64.hpp"
#include "core/util/clock.hpp"
#include "core/util/crypto.hpp"
#include "core/util/text.hpp"

namespace j4::testing {
namespace {

using core::json::Json;
using Form = std::multimap<std::string, std::string>;

// The single value of `name`; nothing when it is absent or repeated.
std::optional<std::string> single(const Form& form, const std::string& name) {
  if (form.count(name) != 1) return std::nullopt;
  return form.find(name)->second;
}

Form query_params(const RecordedRequest& request) {
  Form form;
  for (const auto& [name, value] : request.params) form.emplace(name, value);
  return form;
}

Form form_body(const std::string& body) {
  httplib::Params params;
  // Params is a multimap, so repeated names stay separate entries and single() can reject them.
  httplib::detail::parse_query_text(body, params);
  return Form(params.begin(), params.end());
}

// Calls the redirect URI itself in place of a browser, returning redirects instead of following
// them and ignoring proxy variables. A failed request gives a reply left at its defaults.
CallbackReply call_back(const std::string& url) {
  core::http::ClientOptions options;
  options.timeout = core::Millis(30'000);
  options.redirects = core::http::RedirectPolicy::Return;
  options.use_env_proxy = false;
  const core::http::Client client(std::move(options));
  core::http::Request request;
  request.url = url;
  auto reply = client.send(request);
  CallbackReply out;
  if (!reply) return out;
  out.status = reply->status;
  out.body = reply->body;
  for (const auto& header : reply->headers) out.headers.emplace_back(header.name, header.value);
  return out;
}

Reply refuse(std::string_view error) {
  // A 400 reply with an OAuth-style error body; refuse("invalid_grant") gives
  // {"error":"invalid_grant"}.
  return Reply::json(R"({"error":")" + std::string(error) + R"("})", 400);
}

}  // namespace

std::optional<std::string> CallbackReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Header names compare without regard to ASCII case, and the first match wins.
    if (core::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

IdentityProviderFake::IdentityProviderFake(IdentityProviderSettings settings,
                                           std::shared_ptr<const TestCertificates> tls)
    : settings_(std::move(settings)), callback_script_([](const AuthorizeCall& call) {
        return std::vector<std::string>{good_callback(call)};
      }) {
  // With certificates the server speaks HTTPS, otherwise plain HTTP; issuer() follows its base
  // URL.
  server_ = tls ? std::unique_ptr<TestHttpServer>(std::make_unique<TestHttpsServer>(tls))
                : std::make_unique<TestHttpServer>();
  server_->on("GET", "/authorize", [this](const RecordedRequest& r) { return authorize(r); });
  server_->on("POST", "/token", [this](const RecordedRequest& r) { return token(r); });
  server_->on("GET", "/.well-known/jwks.json",
              [this](const RecordedRequest&) { return key_set(); });
}

// The server goes first, before the mutex and recorded state that its handlers, which capture
// this, would use.
IdentityProviderFake::~IdentityProviderFake() { server_.reset(); }

std::string IdentityProviderFake::issuer() const { return server_->base_url(); }

void IdentityProviderFake::set_callback_script(CallbackScript script) {
  std::lock_guard lock(mutex_);
  callback_script_ = std::move(script);
}

std::string IdentityProviderFake::good_callback(const AuthorizeCall& call) {
  // Without a state parameter the callback carries an empty state.
  return "code=" + call.code + "&state=" + call.param("state").value_or("");
}

void IdentityProviderFake::push_token_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  token_replies_.push_back(std::move(reply));
}

void IdentityProviderFake::edit_id_token(std::function<void(Json&, Json&)> edit) {
  std::lock_guard lock(mutex_);
  edit_ = std::move(edit);
}

void IdentityProviderFake::set_key_set_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  key_set_reply_ = std::move(reply);
}

std::vector<AuthorizeCall> IdentityProviderFake::authorize_calls() const {
  std::lock_guard lock(mutex_);
  return authorize_calls_;
}

std::vector<CallbackReply> IdentityProviderFake::callback_replies() const {
  std::lock_guard lock(mutex_);
  return callback_replies_;
}

std::vector<RecordedRequest> IdentityProviderFake::token_requests() const {
  std::lock_guard lock(mutex_);
  return token_requests_;
}

std::vector<std::string> IdentityProviderFake::id_tokens() const {
  std::lock_guard lock(mutex_);
  return id_tokens_;
}

std::vector<std::string> IdentityProviderFake::token_verdicts() const {
  std::lock_guard lock(mutex_);
  return token_verdicts_;
}

bool IdentityProviderFake::wait_for_authorize(std::size_t count, core::Millis timeout) const {
  std::unique_lock lock(mutex_);
  // authorize_done_ counts only calls whose callbacks have finished, so a true result means their
  // callback replies are already recorded.
  return changed_.wait_for(lock, timeout, [&] { return authorize_done_ >= count; });
}

Reply IdentityProviderFake::authorize(const RecordedRequest& request) {
  const Form query = query_params(request);
  AuthorizeCall call{request, {}};
  const auto redirect_uri = single(query, "redirect_uri");
  // Each parameter must appear exactly once; scope must be exactly openid and PKCE must use S256.
  const bool valid = single(query, "response_type") == "code" &&
                     single(query, "client_id") == settings_.client_id && redirect_uri &&
                     single(query, "scope") == "openid" && single(query, "state") &&
                     single(query, "nonce") && single(query, "code_challenge") &&
                     single(query, "code_challenge_method") == "S256";
  CallbackScript script;
  {
    std::lock_guard lock(mutex_);
    if (valid) {
      // Codes are numbered by all recorded calls, invalid ones included: an invalid first call
      // followed by a valid one yields code-2.
      call.code = "code-" + std::to_string(authorize_calls_.size() + 1);
      pending_[call.code] =
          Pending{*single(query, "code_challenge"), "S256", *single(query, "client_id"),
                  *redirect_uri, *single(query, "nonce")};
    }
    authorize_calls_.push_back(call);
    // The script is copied under the lock and run after it, so the lock is not held during
    // callback requests that can last up to the 30-second timeout, while the client may call the
    // token endpoint.
    script = callback_script_;
  }
  std::vector<CallbackReply> replies;
  if (valid) {
    for (const std::string& callback_query : script(call)) {
      replies.push_back(call_back(*redirect_uri + "?" + callback_query));
    }
  }
  {
    std::lock_guard lock(mutex_);
    callback_replies_.insert(callback_replies_.end(), replies.begin(), replies.end());
    // Counted only after the callback replies are stored, then waiters are woken.
    ++authorize_done_;
  }
  changed_.notify_all();
  return valid ? Reply::text("Signed in.") : refuse("invalid_request");
}

std::string IdentityProviderFake::refusal(const Form& form, Pending** granted) {
  if (single(form, "grant_type") != "authorization_code") return "grant_type";
  const auto code = single(form, "code");
  if (!code) return "code";
  auto found = pending_.find(*code);
  if (found == pending_.end()) return "unknown code";
  Pending& pending = found->second;
  // The code is spent as soon as it is found, before the checks below, so a request that fails a
  // later check also spends it and a retry reports "code used before".
  if (pending.used) return "code used before";
  pending.used = true;
  if (single(form, "client_id") != pending.client_id) return "client_id";
  if (single(form, "redirect_uri") != pending.redirect_uri) return "redirect_uri";
  const auto verifier = single(form, "code_verifier");
  // S256: the base64url encoding of the verifier's SHA-256 must equal the stored challenge.
  if (!verifier || core::encode_base64url(core::sha256(*verifier)) != pending.challenge) {
    return "code_verifier";
  }
  *granted = &pending;
  return {};
}

Reply IdentityProviderFake::token(const RecordedRequest& request) {
  // granted points into pending_, so the lock stays held until the ID token has been built from
  // it.
  std::unique_lock lock(mutex_);
  token_requests_.push_back(request);
  Pending* granted = nullptr;
  std::string verdict = refusal(form_body(request.body), &granted);
  // A verdict is recorded for every request, even one answered by a scripted reply.
  token_verdicts_.push_back(verdict);
  // Queued replies override the outcome, one per request in push order, but the code was still
  // checked and may have been spent.
  if (!token_replies_.empty()) {
    Reply scripted = std::move(token_replies_.front());
    token_replies_.pop_front();
    return scripted;
  }
  if (!verdict.empty()) return refuse("invalid_grant");
  Json reply = Json::object();
  reply["access_token"] = settings_.access_token;
  id_tokens_.push_back(id_token(*granted));
  reply["id_token"] = id_tokens_.back();
  reply["token_type"] = "Bearer";
  // expires_in is fixed here; the ID token's own lifetime comes from the settings.
  reply["expires_in"] = 3600;
  return Reply::json(core::json::dump(reply));
}

std::string IdentityProviderFake::id_token(const Pending& pending) const {
  // Unix time in whole seconds, as the iat and exp claims use.
  const std::int64_t now = core::now_unix_ms() / 1000;
  Json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", settings_.kid}};
  Json claims = {
      {"iss", issuer()},
      {"aud", pending.client_id},
      {"sub", settings_.subject},
      {"nonce", pending.nonce},
      {"token_use", "id"},
      {"iat", now},
      {"exp", now + settings_.token_lifetime_seconds},
  };
  // The edit sees the header and claims after the defaults are set, so a test can change or remove
  // any field before signing; it runs under the lock that token holds.
  if (edit_) edit_(header, claims);
  return make_jws(core::json::dump(header), core::json::dump(claims), TestRsaKey::shared());
}

Reply IdentityProviderFake::key_set() const {
  std::lock_guard lock(mutex_);
  if (key_set_reply_) return *key_set_reply_;
  // One JWK under the settings' kid, which matches the header of issued tokens unless an edit
  // changes kid.
  return Reply::json(R"({"keys":[)" +
                     TestRsaKey::shared().jwk(settings_.kid, settings_.modulus_leading_zero) +
                     "]}");
}

}  // namespace j4::testing
