// Seeds of the sign_in_replies target at the 32 KiB bound of the ID token: a
// token and key set of the input (its first check) whose token is exactly
// kMaxIdTokenBytes long, so that it passes every check up to the signature,
// and one a byte longer, refused as too large.

#include <fuzzer/FuzzedDataProvider.h>

#include "account/id_token.hpp"
#include "core/util/base64.hpp"
#include "core/util/json.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace json = j4::core::json;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

std::string segment(const json::Json& value) {
  return j4::core::encode_base64url(j4::core::as_bytes(json::dump(value)));
}

// Bytes that look like a big number (the top bit set), made without a random
// source so that the seed stays the same from run to run.
std::string number_bytes(std::size_t size, std::uint8_t salt) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x9e3779b9u ^ salt;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  bytes.front() = static_cast<char>(0xc0 | (bytes.front() & 0x3f));
  return bytes;
}

std::string base64url(const std::string& bytes) {
  return j4::core::encode_base64url(j4::core::as_bytes(bytes));
}

// A token of exactly `size` bytes, signed by nobody, whose header and claims
// say what the target's sign-in expects; the claims carry padding to reach
// the size. A base64url text is never one more than a multiple of 4 long:
// the header's padding moves the claims' share off such a length.
std::string token_of(std::size_t size) {
  const std::string signature = base64url(number_bytes(256, 2));
  for (std::size_t header_pad = 0; header_pad < 4; ++header_pad) {
    const json::Json header = {
        {"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT" + std::string(header_pad, ' ')}};
    json::Json claims = {{"iss", "https://id.j4.test"},
                         {"aud", "j4-desktop-preview"},
                         {"nonce", "n-1"},
                         {"token_use", "id"},
                         {"exp", 1'700'000'600},
                         {"iat", 1'700'000'000},
                         {"sub", "user-1"},
                         {"pad", ""}};
    const std::size_t rest = segment(header).size() + signature.size() + 2;
    seed_check(rest < size, "the token's header is longer than the bound");
    const std::size_t claims_segment = size - rest;
    if (claims_segment % 4 == 1) continue;
    const std::size_t claims_json = claims_segment * 3 / 4;
    const std::size_t bare = json::dump(claims).size();
    seed_check(bare <= claims_json, "the token's claims are longer than the bound");
    claims["pad"] = std::string(claims_json - bare, 'p');
    const std::string token = segment(header) + "." + segment(claims) + "." + signature;
    seed_check(token.size() == size, "the token is not of the size asked for");
    return token;
  }
  seed_check(false, "no token of the size asked for");
  return {};
}

// The first check of the target: the token from the front, the key set after
// it, the check chosen by the last byte.
Seed any_token(const char* name, std::size_t size) {
  const json::Json keys = {
      {"keys",
       {{{"kid", "k1"}, {"kty", "RSA"}, {"n", base64url(number_bytes(256, 1))}, {"e", "AQAB"}}}}};
  const std::string token = token_of(size);
  std::string bytes = j4::fuzz::provider_string(token) + json::dump(keys) + '\0';

  FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  seed_check(input.ConsumeIntegralInRange<int>(0, 3) == 0, "the seed does not choose the token");
  seed_check(input.ConsumeRandomLengthString(j4::account::kMaxIdTokenBytes + 64) == token, "token");
  seed_check(input.ConsumeRemainingBytesAsString() == json::dump(keys), "key set");
  return {name, std::move(bytes)};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kBound = j4::account::kMaxIdTokenBytes;
  return j4::fuzz::write_seeds(
      argc, argv,
      {any_token("any_token_at_bound", kBound), any_token("any_token_past_bound", kBound + 1)});
}
