/*
 * Checks the socket helpers over loopback. A listener on port 0 has its kernel-chosen port read
 * back and must accept only after a real connect. Binding a busy port must fail at bind. Listening
 * addresses must be IPv4 literals, a connect to a refused port must fail, literals must resolve as
 * they stand, and empty hosts or hosts holding a NUL must give no address.
 */
#include "portable/link_socket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "portable/audio_test_support.hpp"
#include "testing/loopback_ports.hpp"

namespace j4::portable {
namespace {

using namespace std::chrono_literals;

TEST(LinkSocket, ListenerAcceptsOnlyWhatIsPending) {
  auto listener = listen_tcp("127.0.0.1", 0, 8);
  ASSERT_TRUE(listener.has_value()) << listener.error().display();
  ASSERT_TRUE(set_nonblocking(listener->get()));
  const auto port = bound_port(listener->get());
  ASSERT_TRUE(port.has_value());
  // Nothing has connected yet, so the non-blocking accept must return nothing rather than block.
  EXPECT_FALSE(accept_pending(listener->get()).has_value());

  const auto addresses = resolve_tcp("127.0.0.1", *port);
  ASSERT_EQ(addresses.size(), 1U);
  auto client = connect_tcp(addresses.front(), 10s);
  ASSERT_TRUE(client.has_value()) << client.error().display();
  std::optional<UniqueFd> accepted;
  // The connection may not be queued at the listener the moment connect_tcp returns, so the accept
  // goes through testing::eventually instead of being asked once.
  ASSERT_TRUE(testing::eventually([&] {
    accepted = accept_pending(listener->get());
    return accepted.has_value();
  }));
  EXPECT_TRUE(accepted->valid());
}

TEST(LinkSocket, ABusyPortCannotBeBoundTwice) {
  auto first = listen_tcp("127.0.0.1", 0, 1);
  ASSERT_TRUE(first.has_value());
  // SO_REUSEADDR does not let a second socket bind a port that is still listening, and the context
  // pins the failure to the bind step.
  auto second = listen_tcp("127.0.0.1", bound_port(first->get()).value_or(0), 1);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().context(), "binding the listening socket");
}

TEST(LinkSocket, RefusesAListeningAddressThatIsNoIpv4Literal) {
  EXPECT_FALSE(listen_tcp("localhost", 0, 1).has_value());
  // Both fail the IPv4 inet_pton check; the name fails because listen_tcp never resolves names.
  EXPECT_FALSE(listen_tcp("::1", 0, 1).has_value());
}

TEST(LinkSocket, ConnectingWhereNothingListensFails) {
  const j4::testing::RefusedPort refused;
  const auto addresses = resolve_tcp("127.0.0.1", static_cast<std::uint16_t>(refused.port()));
  ASSERT_EQ(addresses.size(), 1U);
  auto client = connect_tcp(addresses.front(), 10s);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().context(), "connecting");
}

TEST(LinkSocket, ResolvesLiteralsAsTheyStand) {
  const auto v4 = resolve_tcp("127.0.0.1", 47'877);
  ASSERT_EQ(v4.size(), 1U);
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(v4.front().storage);
  EXPECT_EQ(in4.sin_family, AF_INET);
  EXPECT_EQ(ntohs(in4.sin_port), 47'877);
  // The address is stored in network order, so it is compared with INADDR_LOOPBACK after ntohl.
  EXPECT_EQ(ntohl(in4.sin_addr.s_addr), INADDR_LOOPBACK);

  const auto v6 = resolve_tcp("::1", 80);
  ASSERT_EQ(v6.size(), 1U);
  EXPECT_EQ(v6.front().storage.ss_family, AF_INET6);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in6&>(v6.front().storage).sin6_port), 80);
}

TEST(LinkSocket, NoAddressForAnEmptyName) { EXPECT_TRUE(resolve_tcp("", 80).empty()); }

TEST(LinkSocket, NoAddressForAHostHoldingANulByte) {
  // A JSON string can carry a NUL; the text before it must not be resolved alone.
  using namespace std::string_view_literals;
  // Each host holds a NUL at its end, middle or start. All must yield no address, even where the
  // bytes before the NUL are a valid literal or name.
  for (const auto host : {"127.0.0.1\0.attacker.example"sv, "::1\0"sv, "\0127.0.0.1"sv,
                          "localhost\0.attacker.example"sv}) {
    EXPECT_TRUE(resolve_tcp(host, 80).empty()) << "host of " << host.size() << " bytes";
  }
}

}  // namespace
}  // namespace j4::portable
