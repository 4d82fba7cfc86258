/*
 * A table of URLs with the expected verdict for each, covering case, host, port, embedded
 * user-info, stray spaces and other schemes.
 */
#include "core/http/credential_url.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

TEST(CredentialUrl, OnlyTlsOrTheLoopbackAddressWithAPortMayCarryACredential) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://mesh-api.example/public/v1/mesh/sync/p1", true},
      {"https://10.0.0.7:8443/x", true},
      {"http://127.0.0.1:8080/public/v1/mesh/sync/p1", true},
      {"http://127.0.0.1:1", true},
      {"http://mesh-api.example/public/v1/mesh/sync/p1", false},
      {"http://localhost:8080/x", false},
      {"http://127.0.0.1/x", false},
      {"http://127.0.0.1:/x", false},
      {"http://127.0.0.2:8080/x", false},
      {"http://127.0.0.1:1@elsewhere.example/x", false},
      {"HTTPS://mesh-api.example/x", false},
      {"Http://127.0.0.1:8080/x", false},
      {"https:///x", false},
      {"https://mesh api.example/x", false},
      {" https://mesh-api.example/x", false},
      {"ftp://127.0.0.1:21/x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The URL is printed with a failure so the failing row can be found.
    EXPECT_EQ(may_send_credential_to(c.url), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace j4::core::http
