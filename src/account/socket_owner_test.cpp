#include "account/socket_owner.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/hang_bound.hpp"
#include "testing/loopback_socket.hpp"

namespace j4::account {

void PrintTo(const SocketOwner& owner, std::ostream* out) {
  switch (owner.answer) {
    case SocketOwner::Answer::Found:
      *out << "found uid " << owner.uid;
      return;
    case SocketOwner::Answer::NoSuchSocket:
      *out << "no such socket";
      return;
    case SocketOwner::Answer::NoLookup:
      *out << "no lookup";
      return;
  }
}

namespace {

using j4::testing::kHangBound;

sockaddr_in address_of(const char* ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &address.sin_addr);
  return address;
}

sockaddr_in local_address(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

// A loopback connection accepted, with the addresses of its two ends.
struct Accepted {
  Accepted() {
    int port = 0;
    listener = testing::bind_loopback(4, port);
    client = testing::connect_to("127.0.0.1", port);
    if (client.valid()) server = testing::Fd(::accept(listener.get(), nullptr, nullptr));
    client_side = local_address(client.get());
    server_side = local_address(server.get());
  }
  bool valid() const { return client.valid() && server.valid(); }

  testing::Fd listener, client, server;
  sockaddr_in client_side{}, server_side{};
};

TEST(SocketOwner, FindsTheOwnerOfBothEndsOfALoopbackConnection) {
  const Accepted connection;
  ASSERT_TRUE(connection.valid());
  const sockaddr_in client_side = connection.client_side;
  const sockaddr_in server_side = connection.server_side;
  EXPECT_EQ(tcp_socket_owner(client_side, server_side), SocketOwner::found(::getuid()));
  EXPECT_EQ(tcp_socket_owner(server_side, client_side), SocketOwner::found(::getuid()));
  // The kernel's table names the same owner, in the form the reader expects.
  std::ifstream proc("/proc/net/tcp");
  std::stringstream table;
  table << proc.rdbuf();
  EXPECT_EQ(find_owner_in_proc_net_tcp(table.str(), client_side, server_side), ::getuid());
  // No socket has these two ends; the listener's own port names the listener only.
  EXPECT_EQ(tcp_socket_owner(client_side, address_of("127.0.0.1", 1)),
            SocketOwner::no_such_socket());
  EXPECT_EQ(tcp_socket_owner(server_side, address_of("127.0.0.1", 1)),
            SocketOwner::no_such_socket());
}

// The diagnostics socket refused (as some sandboxes do), the kernel's table
// not there: each lookup still answers alone; with neither, nothing can be
// told.
TEST(SocketOwner, EachLookupAnswersAloneAndWithNeitherTheOwnerIsUnknown) {
  const Accepted connection;
  ASSERT_TRUE(connection.valid());

  const auto refused = []() -> int {
    errno = EACCES;
    return -1;
  };
  const std::string no_table = "/nonexistent/j4-no-proc/net/tcp";
  const struct {
    const char* name;
    SocketOwnerSources sources;
    SocketOwner owner;
  } cases[] = {
      {"both", {}, SocketOwner::found(::getuid())},
      {"the diagnostics alone", {.tcp_table = no_table}, SocketOwner::found(::getuid())},
      {"the table alone", {.open_diagnostics = refused}, SocketOwner::found(::getuid())},
      {"neither", {.open_diagnostics = refused, .tcp_table = no_table}, SocketOwner::no_lookup()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tcp_socket_owner_from(c.sources, connection.client_side, connection.server_side),
              c.owner);
  }
}

// Reset, or closed the normal way, before its connection is accepted: a
// closed socket lingers as an orphan (FIN-WAIT-2, then TIME-WAIT) that no
// process holds and whose owner the kernel may name as uid 0, whoever made it.
// Either way it is nobody's, whichever user the listener runs as.
TEST(SocketOwner, ASocketGoneBeforeItsConnectionIsAcceptedIsNoSuchSocket) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    int port = 0;
    testing::Fd listener = testing::bind_loopback(4, port);
    testing::Fd client = testing::connect_to("127.0.0.1", port);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(testing::write_all(client.get(), "queued bytes"));
    const sockaddr_in client_side = local_address(client.get());
    const sockaddr_in listening = address_of("127.0.0.1", static_cast<std::uint16_t>(port));
    ASSERT_EQ(tcp_socket_owner(client_side, listening), SocketOwner::found(::getuid()));
    if (reset) {
      const linger at_once{1, 0};
      ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &at_once, sizeof(at_once)), 0);
    }
    client.reset();
    testing::Fd server(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(server.valid());
    const sockaddr_in server_side = local_address(server.get());

    // A reset may take a moment to reach the accepted end.
    const auto give_up = std::chrono::steady_clock::now() + kHangBound;
    SocketOwner owner = tcp_socket_owner(client_side, server_side);
    while (owner.answer == SocketOwner::Answer::Found &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      owner = tcp_socket_owner(client_side, server_side);
    }
    EXPECT_EQ(owner, SocketOwner::no_such_socket());
  }
}

TEST(SocketOwner, ReadsTheUidColumnOfTheMatchingProcLine) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:BA42 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
      "       0 1 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:C5B6 0100007F:BA42 01 00000000:00000000 00:00000000 00000000  1001 "
      "       0 2 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 0100007F:BA42 0100007F:C5B6 01 00000000:00000000 00:00000000 00000000  1000 "
      "       0 3 1 0000000000000000 20 4 30 10 -1\n"
      "   3: 0200007F:0050 0100007F:C5B7 01 00000000:00000000 00:00000000 00000000  abc "
      "       0 3 1 0000000000000000 20 4 30 10 -1\n";
  const sockaddr_in browser = address_of("127.0.0.1", 0xC5B6);
  const sockaddr_in listener = address_of("127.0.0.1", 0xBA42);
  EXPECT_EQ(find_owner_in_proc_net_tcp(table, browser, listener), 1001u);
  EXPECT_EQ(find_owner_in_proc_net_tcp(table, listener, browser), 1000u);
  EXPECT_EQ(find_owner_in_proc_net_tcp(table, browser, address_of("127.0.0.1", 1)), std::nullopt);
  EXPECT_EQ(find_owner_in_proc_net_tcp(table, address_of("127.0.0.2", 80),
                                       address_of("127.0.0.1", 0xC5B7)),
            std::nullopt);
  EXPECT_EQ(find_owner_in_proc_net_tcp("", browser, listener), std::nullopt);
  // Each end of an established connection and of one whose peer closed
  // (close-wait) names its owner; an end no process holds, none.
  const auto line = [](const char* state, const char* uid, const char* inode) {
    return std::string("   0: 0100007F:C5B6 0100007F:BA42 ") + state +
           " 00000000:00000000 00:00000000 00000000  " + uid + "        0 " + inode +
           " 1 0000000000000000 20 4 30 10 -1\n";
  };
  const struct {
    const char* state;
    const char* uid;
    const char* inode;
    std::optional<uid_t> owner;
  } lines[] = {
      {"01", "1001", "17749", 1001u},         // established
      {"08", "1001", "17749", 1001u},         // close-wait
      {"05", "0", "0", std::nullopt},         // an orphan in FIN-WAIT-2
      {"04", "0", "0", std::nullopt},         // FIN-WAIT-1
      {"06", "0", "0", std::nullopt},         // TIME-WAIT
      {"01", "0", "0", std::nullopt},         // no inode
      {"05", "1001", "17749", std::nullopt},  // half-closed by its owner
      {"0G", "1001", "17749", std::nullopt},  // unreadable
      {"01", "1001", "x", std::nullopt},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(line(l.state, l.uid, l.inode));
    EXPECT_EQ(find_owner_in_proc_net_tcp(line(l.state, l.uid, l.inode), browser, listener),
              l.owner);
  }
  EXPECT_EQ(find_owner_in_proc_net_tcp("   1: 0100007F:C5B6 0100007F:BA42 01", browser, listener),
            std::nullopt);
}

}  // namespace
}  // namespace j4::account
