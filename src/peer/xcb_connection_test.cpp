/*
 * Checks that XcbConnection::open presents the authority cookie that matches its display. A
 * private Xvfb accepts one cookie under a wildcard entry. The client's authority file, named
 * through XAUTHORITY, varies per case in family, host, display number and cookie. Each open is
 * bounded by kHangBound, so a refused or stalled set-up fails the test instead of hanging it. A
 * second test uses the local-host entry over TCP with loopback names and confirms a round trip.
 */
#include "peer/xcb_connection.hpp"

#include <X11/Xauth.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>

#include "testing/hang_bound.hpp"
#include "testing/private_xvfb.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace j4::peer {
namespace {

// The only authorisation protocol these entries carry.
constexpr std::string_view kCookieProtocol = "MIT-MAGIC-COOKIE-1";

// One entry of an X authority file: each field a big-endian 16-bit length
// and its bytes, after the 16-bit family.
std::string authority_entry(std::uint16_t family, std::string_view address, std::string_view number,
                            std::string_view cookie) {
  std::string entry;
  // Lengths are written high byte first. For example, a 16-byte cookie's length becomes the bytes
  // 0x00 0x10.
  auto u16 = [&](std::size_t value) {
    entry.push_back(static_cast<char>((value >> 8) & 0xff));
    entry.push_back(static_cast<char>(value & 0xff));
  };
  auto field = [&](std::string_view bytes) {
    u16(bytes.size());
    entry += bytes;
  };
  // The family comes first and, unlike the fields after it, has no length before it.
  u16(family);
  field(address);
  field(number);
  field(kCookieProtocol);
  field(cookie);
  return entry;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps the length bytes exactly as written.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The name the authority file keys this host's displays under; empty when unknown.
std::string this_host() {
  std::array<char, 256> name{};
  // Passing one less than the buffer's size leaves the last byte zero, so the name stays
  // terminated even if it is cut short.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

TEST(XcbConnectionCredential, TheCookieTheAuthorityFileHoldsForTheDisplayIsPresented) {
  const std::string cookie = "0123456789abcdef";
  j4::testing::TempDir dir("j4-xauth-");
  // The server's wildcard entry makes it accept this cookie however the client's file keys it.
  write_file(dir.file("server"), authority_entry(FamilyWild, "", "", cookie));
  j4::testing::PrivateXvfb xvfb(dir.file("server"));
  // Drops the leading colon of ":N" to get the bare number the entries are keyed on.
  const std::string number = xvfb.display().substr(1);
  const std::string host = this_host();
  ASSERT_FALSE(host.empty());

  const struct {
    const char* name;
    std::optional<std::string> file;
    bool admitted;
  } cases[] = {
      {"this host and display", authority_entry(FamilyLocal, host, number, cookie), true},
      {"any host and display", authority_entry(FamilyWild, "", "", cookie), true},
      {"this host, any display", authority_entry(FamilyLocal, host, "", cookie), true},
      {"after another display's entry",
       authority_entry(FamilyLocal, host, number + "0", "fedcba9876543210") +
           authority_entry(FamilyLocal, host, number, cookie),
       true},
      {"another display only", authority_entry(FamilyLocal, host, number + "0", cookie), false},
      {"another host only", authority_entry(FamilyLocal, "not-" + host, number, cookie), false},
      {"a wrong cookie", authority_entry(FamilyLocal, host, number, "fedcba9876543210"), false},
      {"no file", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto client = dir.file("client");
    // The previous case's file is removed first, so the "no file" case really finds none.
    std::filesystem::remove(client);
    if (c.file) write_file(client, *c.file);
    j4::testing::ScopedEnv env;
    // Set per case, so each open reads only this case's client file.
    env.set("XAUTHORITY", client.string());
    const auto connection =
        XcbConnection::open(xvfb.display(), xcb_deadline_after(j4::testing::kHangBound));
    // Admission depends only on whether the client found the matching cookie, since the server is
    // the same in every case.
    EXPECT_EQ(connection.has_value(), c.admitted);
  }
}

TEST(XcbConnectionCredential, ADisplayOverTcpOnThisHostTakesTheLocalCookie) {
  const std::string cookie = "0123456789abcdef";
  j4::testing::TempDir dir("j4-xauth-");
  write_file(dir.file("server"), authority_entry(FamilyWild, "", "", cookie));
  j4::testing::PrivateXvfb xvfb(dir.file("server"), /*tcp=*/true);
  const std::string number = xvfb.display().substr(1);
  // A loopback peer is this host, as for the local socket.
  write_file(dir.file("client"), authority_entry(FamilyLocal, this_host(), number, cookie));
  j4::testing::ScopedEnv env;
  env.set("XAUTHORITY", dir.file("client").string());
  // Each loopback spelling must reach the same display and still take the FamilyLocal entry for
  // this host.
  for (const std::string host : {"localhost", "127.0.0.1", "tcp/localhost"}) {
    SCOPED_TRACE(host);
    auto connection =
        XcbConnection::open(host + ":" + number, xcb_deadline_after(j4::testing::kHangBound));
    ASSERT_TRUE(connection);
    // A round trip shows the connection answers requests beyond its set-up.
    EXPECT_TRUE(connection->round_trip(xcb_deadline_after(j4::testing::kHangBound)));
  }
}

}  // namespace
}  // namespace j4::peer
