/*
 * Checks the mesh fake's peers endpoint over real HTTP. A fixture sends each call through the
 * project's HTTP client to the fake's loopback address, and the tests then read back what the fake
 * recorded and issued. The cases cover the Space token check, the exact enrollment body, and
 * deletions keyed by their decoded peer id.
 */
#include "testing/mesh_service_fake.hpp"

#include <gtest/gtest.h>

#include "core/http/http_client.hpp"
#include "core/mesh/peer_token.hpp"
#include "testing/scoped_env.hpp"

namespace j4::testing {
namespace {

using core::http::Client;
using core::http::Request;

class MeshServiceFakeTest : public ::testing::Test {
 protected:
  // Every call carries an authorization header, so an empty bearer still sends "Bearer " and is
  // refused. A transport failure fails the test and yields a default Response, so the caller's
  // status check fails too.
  core::http::Response call(std::string method, std::string path, std::string bearer,
                            std::optional<std::string> body = std::nullopt) const {
    Request request;
    request.method = std::move(method);
    request.url = mesh.base_url() + path;
    request.headers.push_back({"authorization", "Bearer " + bearer});
    request.body = std::move(body);
    auto reply = client.send(request);
    EXPECT_TRUE(reply.has_value());
    return reply ? *reply : core::http::Response{};
  }

  ScopedEnv env = ScopedEnv::without_proxies();
  MeshServiceFake mesh;
  Client client{{.use_env_proxy = false}};
};

TEST_F(MeshServiceFakeTest, EnrollsOnlyTheExactBodyWithTheSpaceToken) {
  mesh.accept_space_token("space-token:s-1");
  const std::string good = R"({"kind":"desktop","label":"Desk","os":"linux","profile":"open"})";
  const struct {
    const char* name;
    std::string bearer;
    std::string body;
    long status;
  } cases[] = {
      {"another token", "space-token:s-2", good, 401},
      {"members out of order", "space-token:s-1",
       R"({"label":"Desk","kind":"desktop","os":"linux","profile":"open"})", 400},
      {"not compact", "space-token:s-1",
       R"({"kind": "desktop","label":"Desk","os":"linux","profile":"open"})", 400},
      {"another profile", "space-token:s-1",
       R"({"kind":"desktop","label":"Desk","os":"linux","profile":"capture_only"})", 400},
      {"a member more", "space-token:s-1",
       R"({"kind":"desktop","label":"Desk","os":"linux","profile":"open","x":"y"})", 400},
      {"the right one", "space-token:s-1", good, 201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("POST", "/user/v1/peers", c.bearer, c.body).status, c.status);
  }

  const auto issued = mesh.issued_peers();
  ASSERT_EQ(issued.size(), 1u);
  const auto token = core::mesh::parse_peer_token(issued[0].token);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->peer_id, issued[0].peer_id);
  // Rejected calls are recorded as well: all six cases count, though only the 201 case issued a
  // peer.
  EXPECT_EQ(mesh.enrollment_requests().size(), std::size(cases));
}

TEST_F(MeshServiceFakeTest, RecordsDeletionsByTheirDecodedPeerId) {
  // No accept_space_token call was made, so any non-empty bearer passes here.
  EXPECT_EQ(call("DELETE", "/user/v1/peers/peer%2D1", "any").status, 204);
  EXPECT_EQ(call("DELETE", "/user/v1/peers/peer-2", "").status, 401);
  mesh.push_deletion_reply(Reply::empty(500));
  EXPECT_EQ(call("DELETE", "/user/v1/peers/peer-3", "any").status, 500);
  // "peer%2D1" decodes to "peer-1". The deletions answered 401 and the scripted 500 still record
  // their ids.
  EXPECT_EQ(mesh.deleted_peer_ids(), (std::vector<std::string>{"peer-1", "peer-2", "peer-3"}));
  EXPECT_EQ(mesh.deletion_requests()[0].target, "/user/v1/peers/peer%2D1");
  // Peers calls are kept apart from the sync endpoint, so none of them counts as a sync.
  EXPECT_TRUE(mesh.sync_requests().empty());
}

}  // namespace
}  // namespace j4::testing
