// Seeds of the sign_in_callback target at the bound of what the listener reads
// of a request (kCallbackBufferBytes): good callbacks of exactly that many
// bytes, one long in its query (a long code) and one in a header.

#include "account/callback_request.hpp"
#include "seeds/seed_files.hpp"

namespace {

using j4::account::kCallbackBufferBytes;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

// The target judges a request that starts with "G" for state "st-1" and port
// 40123.
std::string request(const std::string& code, const std::string& agent) {
  return "GET /oidc/callback?code=" + code + "&state=st-1 HTTP/1.1\r\nHost: 127.0.0.1:40123\r\n" +
         "User-Agent: " + agent + "\r\n\r\n";
}

Seed long_code() {
  const std::size_t bare = request("", "x").size();
  seed_check(bare < kCallbackBufferBytes, "a callback is longer than the buffer");
  return {"callback_code_at_bound", request(std::string(kCallbackBufferBytes - bare, 'c'), "x")};
}

Seed long_header() {
  const std::size_t bare = request("abc", "").size();
  seed_check(bare < kCallbackBufferBytes, "a callback is longer than the buffer");
  return {"callback_header_at_bound",
          request("abc", std::string(kCallbackBufferBytes - bare, 'u'))};
}

}  // namespace

int main(int argc, char** argv) {
  const Seed seeds[] = {long_code(), long_header()};
  for (const Seed& seed : seeds) {
    seed_check(seed.bytes.size() == kCallbackBufferBytes, "a callback is not of the buffer's size");
  }
  return j4::fuzz::write_seeds(argc, argv, {std::begin(seeds), std::end(seeds)});
}
