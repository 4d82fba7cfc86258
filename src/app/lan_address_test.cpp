#include "app/lan_address.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace j4::app {
namespace {

// The probe only connects a UDP socket (which sends nothing), so it runs here
// whatever the network; a machine without a route gives the empty text.
TEST(LanAddress, IsEmptyOrOneConcreteIpv4Address) {
  const std::string address = probe_lan_address();
  if (address.empty()) return;
  in_addr parsed{};
  ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(parsed.s_addr, htonl(INADDR_ANY)) << address;
}

}  // namespace
}  // namespace j4::app
