/*
 * Tests verify_id_token by building a valid signed token from Parts and letting each case change
 * one piece. The verdict is then compared with an expected error code or "ok". Parts holds header
 * and claims as JSON or replacement text, the key set as the text of a JSON array, the signing
 * key, and a finish step for the finished token. token() and key_set() build fresh values on each
 * call, so a case may change any field first. The groups cover shape, size, key choice, signature,
 * claim boundaries, clock overflow and check order.
 */
#include "account/id_token.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "core/util/base64.hpp"
#include "testing/test_rsa_key.hpp"

namespace j4::account {
namespace {

using core::json::Json;
using testing::TestRsaKey;

// Fixed clock for every case. The default exp is 600 seconds after it and the default iat equals
// it.
constexpr std::int64_t kNow = 1'700'000'000;

// The pieces a case changes before the token is built and checked.
struct Parts {
  Json header = {{"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT"}};
  Json claims = {
      {"iss", "https://id.j4.test"},
      {"aud", "j4-desktop-preview"},
      {"nonce", "n-1"},
      {"token_use", "id"},
      {"exp", kNow + 600},
      {"iat", kNow},
      {"sub", "user-1"},
  };
  // Key set text: an array holding the shared test key's JWK under kid "k1", matching the header's
  // kid.
  std::string keys = "[" + TestRsaKey::shared().jwk("k1") + "]";
  std::optional<std::string> header_text;  // in place of the header's JSON
  std::optional<std::string> claims_text;  // in place of the claims' JSON
  // Signs the token. Cases point it at another key to break the signature while the key set stays
  // unchanged.
  const TestRsaKey* signer = &TestRsaKey::shared();
  // Changes the finished token.
  std::function<std::string(std::string)> finish = [](std::string token) { return token; };

  // Uses the replacement text when set, else dumps the JSON, and signs with signer. finish runs
  // only after signing, so whatever it changes is not covered by the signature.
  std::string token() const {
    return finish(make_jws(header_text.value_or(core::json::dump(header)),
                           claims_text.value_or(core::json::dump(claims)), *signer));
  }
  // Wraps the key text as {"keys": ...}. value() throws if the text is not JSON, so every keys
  // string a case sets must parse.
  Json key_set() const { return core::json::parse_strict(R"({"keys":)" + keys + "}").value(); }
};

// Matches the default claims, so an untouched Parts verifies.
const IdTokenExpectations kExpected{
    .issuer = "https://id.j4.test",
    .audience = "j4-desktop-preview",
    .nonce = "n-1",
    .now_seconds = kNow,
};

// "ok" for a token that verifies with subject "user-1", else the error's code.
std::string verdict(const Parts& parts) {
  auto subject = verify_id_token(parts.token(), parts.key_set(), kExpected);
  // A token that verifies with another subject shows that subject, so a wrong success is never
  // mistaken for "ok".
  if (subject) return *subject == "user-1" ? "ok" : "subject " + *subject;
  return subject.error().code_text();
}

struct Case {
  const char* name;
  std::function<void(Parts&)> change;
  const char* expected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Parts parts;
    // Each case starts from a fresh Parts, so changes never carry over between cases.
    c.change(parts);
    EXPECT_EQ(verdict(parts), c.expected) << c.name;
  }
}

// Base64url of raw text, used to splice a replacement claims segment into a signed token.
std::string b64(std::string_view text) { return core::encode_base64url(core::as_bytes(text)); }

TEST(IdToken, ShapeAndEncoding) {
  run_cases({
      {"valid", [](Parts&) {}, "ok"},
      {"two segments",
       [](Parts& p) { p.finish = [](std::string t) { return t.substr(0, t.rfind('.')); }; },
       "id_token_invalid"},
      {"four segments", [](Parts& p) { p.finish = [](std::string t) { return t + ".x"; }; },
       "id_token_invalid"},
      {"empty", [](Parts& p) { p.finish = [](std::string) { return std::string(); }; },
       "id_token_invalid"},
      {"empty header segment",
       [](Parts& p) { p.finish = [](std::string t) { return t.substr(t.find('.')); }; },
       "invalid_json"},
      {"padded segment", [](Parts& p) { p.finish = [](std::string t) { return t + "=="; }; },
       "invalid_base64"},
      {"standard alphabet",
       [](Parts& p) { p.finish = [](std::string t) { return "+" + t.substr(1); }; },
       "invalid_base64"},
      {"header not JSON", [](Parts& p) { p.header_text = "{alg:RS256}"; }, "invalid_json"},
      {"claims with a key twice",
       [](Parts& p) { p.claims_text = R"({"sub":"user-1","sub":"user-2"})"; }, "invalid_json"},
      {"claims not base64",
       [](Parts& p) {
         // Swaps the claims segment for "%%", which is not base64url, while the header and
         // signature segments stay as they were.
         p.finish = [](std::string t) {
           const auto first = t.find('.');
           return t.substr(0, first + 1) + "%%" + t.substr(t.find('.', first + 1));
         };
       },
       "invalid_base64"},
  });
}

TEST(IdToken, SizeLimitIsExactly32768Bytes) {
  // Pad the claims until the signed token is exactly at the limit; base64 skips
  // some lengths, so a shorter header may be needed.
  std::optional<Parts> exact;
  // Each shorter "typ" makes the header JSON one byte shorter, shifting which total lengths the
  // token can reach. This covers the case where the longer header never lands exactly on 32'768.
  for (const char* typ : {"JWT", "JW", "J"}) {
    Parts parts;
    parts.header["typ"] = typ;
    parts.claims["pad"] = "";
    // Each 3 bytes of padding add 4 characters; start just below the limit.
    std::size_t pad = (kMaxIdTokenBytes - parts.token().size()) * 3 / 4 - 6;
    // Stops once the exact size is found or the token grows past the limit. An unpadded base64url
    // segment of n bytes has ceil(4n/3) characters (1→2, 2→3, 3→4, 4→6), so some totals are
    // skipped.
    for (; !exact && parts.token().size() < kMaxIdTokenBytes; ++pad) {
      parts.claims["pad"] = std::string(pad, 'x');
      if (parts.token().size() == kMaxIdTokenBytes) exact = parts;
    }
    if (exact) break;
  }
  ASSERT_TRUE(exact) << "no padding gives the exact size";
  EXPECT_EQ(verdict(*exact), "ok");
  // One more character makes 32'769 bytes, and the size check runs before any other.
  exact->finish = [](std::string t) { return t + "A"; };
  EXPECT_EQ(verdict(*exact), "id_token_too_large");
}

TEST(IdToken, AlgorithmAndKeyChoice) {
  const std::string rsa = TestRsaKey::shared().jwk("k1");
  run_cases({
      {"alg in lower case", [](Parts& p) { p.header["alg"] = "rs256"; }, "id_token_algorithm"},
      {"alg none", [](Parts& p) { p.header["alg"] = "none"; }, "id_token_algorithm"},
      {"no alg", [](Parts& p) { p.header.erase("alg"); }, "id_token_algorithm"},
      {"crit empty", [](Parts& p) { p.header["crit"] = Json::array(); }, "id_token_algorithm"},
      {"crit null", [](Parts& p) { p.header["crit"] = nullptr; }, "id_token_algorithm"},
      {"header an array", [](Parts& p) { p.header_text = "[]"; }, "id_token_algorithm"},
      {"no kid", [](Parts& p) { p.header.erase("kid"); }, "id_token_kid"},
      {"kid a number", [](Parts& p) { p.header["kid"] = 1; }, "id_token_kid"},
      {"kid of no key", [](Parts& p) { p.header["kid"] = "k2"; }, "id_token_unknown_key"},
      {"kid matches an EC key only",
       [](Parts& p) { p.keys = R"([{"kid":"k1","kty":"EC","n":"AQAB","e":"AQAB"}])"; },
       "id_token_unknown_key"},
      {"first fit is the RSA key after an EC one",
       [&](Parts& p) { p.keys = R"([{"kid":"k1","kty":"EC"},)" + rsa + "]"; }, "ok"},
      {"elements that are not objects are passed over",
       [&](Parts& p) { p.keys = R"([1,"k1",null,[],{"kid":"k1"},)" + rsa + "]"; }, "ok"},
      {"modulus with a leading zero byte",
       [](Parts& p) { p.keys = "[" + TestRsaKey::shared().jwk("k1", true) + "]"; }, "ok"},
      {"chosen key lacks n although a later one has it",
       [&](Parts& p) { p.keys = R"([{"kid":"k1","kty":"RSA","e":"AQAB"},)" + rsa + "]"; },
       "jwks_modulus"},
      {"n a number", [](Parts& p) { p.keys = R"([{"kid":"k1","kty":"RSA","n":5,"e":"AQAB"}])"; },
       "jwks_modulus"},
      {"n padded",
       [](Parts& p) { p.keys = R"([{"kid":"k1","kty":"RSA","n":"AQAB==","e":"AQAB"}])"; },
       "invalid_base64"},
      {"no e", [](Parts& p) { p.keys = R"([{"kid":"k1","kty":"RSA","n":"AQAB"}])"; },
       "jwks_exponent"},
      {"keys not an array", [](Parts& p) { p.keys = "{}"; }, "jwks_invalid"},
  });
  // A key set object with no "keys" member at all gives the same code as one whose "keys" is not
  // an array.
  Parts no_keys;
  EXPECT_EQ(verify_id_token(no_keys.token(), Json::object(), kExpected).error().code_text(),
            "jwks_invalid");
}

TEST(IdToken, Signature) {
  // Static, so the captureless case lambdas can refer to these keys and the pointers stored in
  // Parts stay valid.
  static const TestRsaKey small(1024);
  static const TestRsaKey other(2048);
  run_cases({
      {"signed by another key", [](Parts& p) { p.signer = &other; }, "id_token_signature"},
      {"valid signature of a key below 2048 bits",
       [](Parts& p) {
         p.signer = &small;
         // Key set and signer agree here, so only the key's size can make the verdict fail.
         p.keys = "[" + small.jwk("k1") + "]";
       },
       "id_token_signature"},
      {"claims changed after signing",
       [](Parts& p) {
         p.finish = [](std::string t) {
           const auto first = t.find('.');
           const auto second = t.find('.', first + 1);
           // Replaces the claims segment after signing while keeping the original signature
           // segment.
           return t.substr(0, first + 1) + b64(R"({"sub":"admin"})") + t.substr(second);
         };
       },
       "id_token_signature"},
      {"signature padded", [](Parts& p) { p.finish = [](std::string t) { return t + "="; }; },
       "invalid_base64"},
      {"a key with e = 1 and the encoded message for a signature",
       [](Parts& p) {
         // With e = 1 the RSA operation leaves the signature unchanged. The signature set below
         // therefore equals the PKCS#1 v1.5 encoding of the signed text, and the expected code
         // shows such a key is refused all the same.
         const auto n = core::encode_base64url(TestRsaKey::shared().modulus());
         p.keys = R"([{"kid":"k1","kty":"RSA","n":")" + n + R"(","e":"AQ"}])";
         p.finish = [](std::string t) {
           const std::string signed_part = t.substr(0, t.rfind('.'));
           return signed_part + "." +
                  core::encode_base64url(testing::pkcs1_sha256_encoding(signed_part, 256));
         };
       },
       "id_token_signature"},
  });
}

TEST(IdToken, ClaimsAtTheirBoundaries) {
  // Each case puts one claim just onto or just past its limit. With kNow = 1'700'000'000, iat and
  // nbf pass at 1'700'000'030 and fail at 1'700'000'031. exp fails at kNow and passes at kNow + 1.
  // An exp of 9'223'372'036'854'775'808 is one past the signed 64-bit maximum.
  run_cases({
      {"iss with a trailing slash", [](Parts& p) { p.claims["iss"] = "https://id.j4.test/"; },
       "id_token_claims"},
      {"aud an array with the client id",
       [](Parts& p) { p.claims["aud"] = Json::array({"j4-desktop-preview"}); }, "id_token_claims"},
      {"aud in capitals", [](Parts& p) { p.claims["aud"] = "J4-DESKTOP-PREVIEW"; },
       "id_token_claims"},
      {"another nonce", [](Parts& p) { p.claims["nonce"] = "n-2"; }, "id_token_claims"},
      {"no nonce", [](Parts& p) { p.claims.erase("nonce"); }, "id_token_claims"},
      {"token_use access", [](Parts& p) { p.claims["token_use"] = "access"; }, "id_token_claims"},
      {"no token_use", [](Parts& p) { p.claims.erase("token_use"); }, "id_token_claims"},
      {"exp now", [](Parts& p) { p.claims["exp"] = kNow; }, "id_token_claims"},
      {"exp one second later", [](Parts& p) { p.claims["exp"] = kNow + 1; }, "ok"},
      {"exp with an exponent",
       [](Parts& p) {
         // Written as text so that 1.8e9 reaches the parser in exponent form. Its value is
         // integral but it is not an integer literal, and the verdict shows it is refused.
         p.claims_text = R"({"iss":"https://id.j4.test",)"
                         R"("aud":"j4-desktop-preview",)"
                         R"("nonce":"n-1","token_use":"id",)"
                         R"("exp":1.8e9,"iat":1700000000,)"
                         R"("sub":"user-1"})";
       },
       "id_token_claims"},
      {"exp a string", [](Parts& p) { p.claims["exp"] = std::to_string(kNow + 600); },
       "id_token_claims"},
      {"exp above the 64-bit range",
       [](Parts& p) { p.claims["exp"] = static_cast<std::uint64_t>(9'223'372'036'854'775'808ull); },
       "id_token_claims"},
      {"iat 30 s ahead", [](Parts& p) { p.claims["iat"] = kNow + 30; }, "ok"},
      {"iat 31 s ahead", [](Parts& p) { p.claims["iat"] = kNow + 31; }, "id_token_claims"},
      {"no iat", [](Parts& p) { p.claims.erase("iat"); }, "id_token_claims"},
      {"nbf 30 s ahead", [](Parts& p) { p.claims["nbf"] = kNow + 30; }, "ok"},
      {"nbf 31 s ahead", [](Parts& p) { p.claims["nbf"] = kNow + 31; }, "id_token_claims"},
      {"nbf null", [](Parts& p) { p.claims["nbf"] = nullptr; }, "id_token_claims"},
      {"nbf a fraction", [](Parts& p) { p.claims["nbf"] = 1.5; }, "id_token_claims"},
      {"sub empty", [](Parts& p) { p.claims["sub"] = ""; }, "id_token_subject"},
      {"sub a number", [](Parts& p) { p.claims["sub"] = 7; }, "id_token_subject"},
      {"no sub", [](Parts& p) { p.claims.erase("sub"); }, "id_token_subject"},
      {"claims an array", [](Parts& p) { p.claims_text = "[]"; }, "id_token_claims"},
  });
}

TEST(IdToken, AClockAtTheTopOfTheRangeDoesNotWrapTheAllowance) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  // max - 30 is the largest clock that still adds the allowance without saturating, and max - 1 is
  // a clock that saturates. In both, iat = now and nbf = max fall within the latest accepted time,
  // and exp = max is above now.
  for (const std::int64_t now : {kTop - kIdTokenClockAllowance, kTop - 1}) {
    SCOPED_TRACE(now);
    Parts parts;
    parts.claims["exp"] = kTop;
    parts.claims["iat"] = now;
    parts.claims["nbf"] = kTop;
    IdTokenExpectations expected = kExpected;
    expected.now_seconds = now;
    const auto subject = verify_id_token(parts.token(), parts.key_set(), expected);
    ASSERT_TRUE(subject.has_value()) << subject.error().display();
    EXPECT_EQ(*subject, "user-1");
  }
}

TEST(IdToken, ChecksRunInOrder) {
  // A token wrong in every way fails at the first check that looks.
  run_cases({
      {"bad alg beats an unknown kid and bad claims",
       [](Parts& p) {
         // HS256 fails the algorithm check, which runs before the key lookup that "k9" would fail.
         p.header["alg"] = "HS256";
         p.header["kid"] = "k9";
         p.claims["aud"] = "x";
       },
       "id_token_algorithm"},
      {"an unknown key beats bad claims",
       [](Parts& p) {
         // "k9" names no key, and the lookup comes before the exp check that 0 would fail.
         p.header["kid"] = "k9";
         p.claims["exp"] = 0;
       },
       "id_token_unknown_key"},
      {"a bad signature beats bad claims",
       [](Parts& p) {
         // Static so the captureless lambda can point Parts at it.
         static const TestRsaKey other(2048);
         p.signer = &other;
         p.claims["exp"] = 0;
       },
       "id_token_signature"},
      {"bad claims beat an empty subject",
       [](Parts& p) {
         // The subject is read last, only after all claims hold.
         p.claims["exp"] = 0;
         p.claims["sub"] = "";
       },
       "id_token_claims"},
  });
}

}  // namespace
}  // namespace j4::account
