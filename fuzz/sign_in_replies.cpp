// The identity provider's ID token with its key set, and the account API's
// Space list, at a fixed clock. A token verifies only when its header names
// RS256 and a key of the set, its signature holds and its claims say what the
// sign-in expects (issuer, audience, nonce, "id" use, a live expiry, an issue
// time not ahead), and then it yields its non-empty subject; any change to a
// verified token's bytes fails it. A token and key set of any bytes (up to
// past the longest token accepted) fail with a code of the fixed list: one
// that verifies is a forgery. The Space list keeps, in order, the elements
// with an offered role and text id and name. The activation reply gives its
// "access_token" text; the enrollment reply gives its peer only when its
// credential, exactly as sent, is one of that same peer id, and otherwise
// fails with the code of the first check that does not hold.

#include <fuzzer/FuzzedDataProvider.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <set>

#include "account/enrollment_request.hpp"
#include "account/id_token.hpp"
#include "account/identity.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/util/base64.hpp"
#include "core/util/gnutls_release.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace account = j4::account;
namespace json = j4::core::json;
using json::Json;

constexpr std::int64_t kNow = 1'700'000'000;

const account::IdTokenExpectations kExpected{
    .issuer = "https://id.j4.test",
    .audience = "j4-desktop-preview",
    .nonce = "n-1",
    .now_seconds = kNow,
};

// One RSA key for the whole run; "k1" in the key set.
class Signer {
 public:
  Signer() {
    FUZZ_CHECK(gnutls_privkey_init(&key_) == GNUTLS_E_SUCCESS);
    FUZZ_CHECK(gnutls_privkey_generate(key_, GNUTLS_PK_RSA, 2048, 0) == GNUTLS_E_SUCCESS);
    gnutls_datum_t m{}, e{};
    FUZZ_CHECK(gnutls_privkey_export_rsa_raw2(key_, &m, &e, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr,
                                              GNUTLS_EXPORT_FLAG_NO_LZ) == GNUTLS_E_SUCCESS);
    jwk_ = {{"kty", "RSA"},
            {"kid", "k1"},
            {"n", j4::core::encode_base64url({m.data, m.size})},
            {"e", j4::core::encode_base64url({e.data, e.size})}};
    j4::core::gnutls_release(m.data);
    j4::core::gnutls_release(e.data);
  }

  const Json& jwk() const { return jwk_; }

  std::string token(std::string_view header, std::string_view claims) const {
    const std::string signed_part = j4::core::encode_base64url(j4::core::as_bytes(header)) + "." +
                                    j4::core::encode_base64url(j4::core::as_bytes(claims));
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(signed_part.data())),
                        static_cast<unsigned int>(signed_part.size())};
    gnutls_datum_t signature{};
    FUZZ_CHECK(gnutls_privkey_sign_data(key_, GNUTLS_DIG_SHA256, 0, &data, &signature) ==
               GNUTLS_E_SUCCESS);
    std::string token =
        signed_part + "." + j4::core::encode_base64url({signature.data, signature.size});
    j4::core::gnutls_release(signature.data);
    return token;
  }

 private:
  gnutls_privkey_t key_ = nullptr;
  Json jwk_;
};

const Signer& signer() {
  static const Signer* made = new Signer;
  return *made;
}

const std::set<std::string> kCodes = {
    "id_token_too_large", "id_token_invalid", "invalid_base64",     "invalid_json",
    "id_token_algorithm", "id_token_kid",     "jwks_invalid",       "id_token_unknown_key",
    "jwks_modulus",       "jwks_exponent",    "id_token_signature", "id_token_claims",
    "id_token_subject"};

// Bytes that the fuzzer makes carry no RSA signature of their own: a token
// that verifies against a key set of the input is a forgery, the one finding
// that matters most here.
void check_any_token(const std::string& token, const std::string& keys) {
  const auto jwks = json::parse_strict(keys);
  const auto subject = account::verify_id_token(token, jwks ? *jwks : Json(), kExpected);
  FUZZ_CHECK(!subject);
  FUZZ_CHECK(subject.error().has_code() && kCodes.contains(subject.error().code_text()));
}

bool is_text(const Json& object, std::string_view key, std::string_view expected) {
  return json::get_string(object, key) == expected;
}

void check_signed_token(FuzzedDataProvider& input) {
  // A header and claims that mostly hold, with parts of them from the input.
  Json header = {{"alg", "RS256"}, {"kid", "k1"}};
  Json claims = {{"iss", kExpected.issuer}, {"aud", kExpected.audience}, {"nonce", kExpected.nonce},
                 {"token_use", "id"},       {"exp", kNow + 600},         {"iat", kNow},
                 {"sub", "user-1"}};
  const auto any_value = [&]() -> Json {
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        return input.ConsumeIntegralInRange<std::int64_t>(kNow - 100, kNow + 100);
      case 1:
        return input.ConsumeIntegral<std::int64_t>();
      case 2:
        return nullptr;
      case 3:
        return static_cast<double>(kNow);
      default:
        return j4::core::decode_utf8_lossy(input.ConsumeRandomLengthString(24));
    }
  };
  static const char* const kHeaderKeys[] = {"alg", "kid", "crit", "typ"};
  static const char* const kClaimKeys[] = {"iss", "aud", "nonce", "token_use",
                                           "exp", "iat", "nbf",   "sub"};
  while (input.ConsumeBool()) {
    if (input.ConsumeBool()) {
      header[input.PickValueInArray(kHeaderKeys)] = any_value();
    } else {
      claims[input.PickValueInArray(kClaimKeys)] = any_value();
    }
  }
  Json keys = Json::array();
  if (input.ConsumeBool()) keys.push_back({{"kid", "k1"}, {"kty", "EC"}});
  keys.push_back(signer().jwk());
  const Json jwks = {{"keys", keys}};
  const std::string token = signer().token(json::dump(header), json::dump(claims));
  const auto subject = account::verify_id_token(token, jwks, kExpected);

  const auto i64 = [&](std::string_view key) { return json::get_i64(claims, key); };
  const bool holds = is_text(header, "alg", "RS256") && json::member(header, "crit") == nullptr &&
                     is_text(header, "kid", "k1") && is_text(claims, "iss", kExpected.issuer) &&
                     is_text(claims, "aud", kExpected.audience) &&
                     is_text(claims, "nonce", kExpected.nonce) &&
                     is_text(claims, "token_use", "id") && i64("exp") && *i64("exp") > kNow &&
                     i64("iat") && *i64("iat") <= kNow + account::kIdTokenClockAllowance &&
                     (json::member(claims, "nbf") == nullptr ||
                      (i64("nbf") && *i64("nbf") <= kNow + account::kIdTokenClockAllowance));
  const auto sub = json::get_string(claims, "sub");
  FUZZ_CHECK(subject.has_value() == (holds && sub && !sub->empty()));
  if (!subject) {
    FUZZ_CHECK(subject.error().code_text() != "id_token_signature");
    return;
  }
  FUZZ_CHECK(*subject == *sub);

  // Any one byte changed breaks it.
  std::string changed = token;
  const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, changed.size() - 1);
  changed[at] = static_cast<char>(changed[at] ^ input.ConsumeIntegralInRange<int>(1, 255));
  FUZZ_CHECK(!account::verify_id_token(changed, jwks, kExpected));
  // So does the clock passing its expiry.
  account::IdTokenExpectations later = kExpected;
  later.now_seconds = *i64("exp");
  FUZZ_CHECK(account::verify_id_token(token, jwks, later).error().code_text() == "id_token_claims");
}

void check_space_list(const std::string& body) {
  const auto parsed = json::parse_strict(body);
  if (!parsed) return;
  const account::SpaceList spaces = account::parse_space_list(*parsed);
  if (!parsed->is_array()) {
    FUZZ_CHECK(spaces.empty());
    return;
  }
  std::size_t next = 0;
  for (const Json& element : *parsed) {
    const auto role = json::get_string(element, "role");
    const bool offered = role == "member" || role == "admin" || role == "owner";
    const auto id = json::get_string(element, "spaceId");
    const auto name = json::get_string(element, "name");
    if (!offered || !id || !name) continue;
    FUZZ_CHECK(next < spaces.size());
    FUZZ_CHECK(spaces[next].space_id == *id && spaces[next].name == *name);
    ++next;
  }
  FUZZ_CHECK(next == spaces.size());
}

void check_activation_and_enrollment(const std::string& body) {
  const auto parsed = json::parse_strict(body);
  if (!parsed) return;
  const auto space_token = account::read_space_token(*parsed);
  const auto access = json::get_string(*parsed, "access_token");
  FUZZ_CHECK(space_token.has_value() == access.has_value());
  if (space_token) {
    FUZZ_CHECK(*space_token == *access);
  } else {
    FUZZ_CHECK(space_token.error().code_text() == "missing_scoped_token");
  }

  const auto peer = account::read_enrollment_reply(*parsed);
  const Json* peer_object = json::get_object(*parsed, "peer");
  const auto peer_id = peer_object ? json::get_string(*peer_object, "peerId") : std::nullopt;
  const auto token = json::get_string(*parsed, "token");
  const auto credential = token ? j4::core::mesh::parse_peer_token(*token) : std::nullopt;
  std::string_view failed;
  if (!peer_id) {
    failed = "missing_peer";
  } else if (!token) {
    failed = "missing_peer_token";
  } else if (!credential) {
    failed = "bad_peer_token";
  } else if (credential->peer_id != *peer_id) {
    failed = "peer_mismatch";
  }
  if (!failed.empty()) {
    FUZZ_CHECK(!peer && peer.error().code_text() == failed);
    return;
  }
  FUZZ_CHECK(peer && peer->peer_id == *peer_id && peer->token == *token);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      const std::string token = input.ConsumeRandomLengthString(account::kMaxIdTokenBytes + 64);
      check_any_token(token, input.ConsumeRemainingBytesAsString());
      break;
    }
    case 1:
      check_signed_token(input);
      break;
    case 2:
      check_space_list(input.ConsumeRemainingBytesAsString());
      break;
    default:
      check_activation_and_enrollment(input.ConsumeRemainingBytesAsString());
      break;
  }
  return 0;
}
