/*
 * Checks session_bus_address_override against environments built from maps. The fixture makes
 * three runtime folders under a fresh temporary directory: one holding a bound Unix socket named
 * bus, one holding a regular file of that name, and one holding nothing. The destructor removes
 * the whole tree, socket file included.
 */
#include "core/util/session_bus.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/util/unique_fd.hpp"

namespace j4::core {
namespace {

namespace fs = std::filesystem;

// Runtime folders: one with the user's bus socket, one with a plain file in
// its place, one without either.
class SessionBusTest : public ::testing::Test {
 protected:
  SessionBusTest() {
    std::string pattern = (fs::temp_directory_path() / "j4-bus-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the buffer, so pattern then names the created folder. If
    // mkdtemp fails, root_ stays empty and the destructor removes nothing.
    root_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    fs::create_directories(with_socket());
    fs::create_directories(with_file());
    fs::create_directories(empty());
    std::ofstream(with_file() / "bus") << "not a socket";

    listener_.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (with_socket() / "bus").string();
    // The copy leaves the last byte of sun_path zero. A path too long to fit is kept out by the
    // size check below, so a shortened path is never bound.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Binding creates the socket file that stat sees. The socket is never listened on, because the
    // code under test looks only at the file's type and owner.
    bound_ =
        listener_.valid() && path.size() < sizeof(address.sun_path) &&
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~SessionBusTest() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  fs::path with_socket() const { return root_ / "socket"; }
  fs::path with_file() const { return root_ / "file"; }
  fs::path empty() const { return root_ / "empty"; }

  fs::path root_;
  UniqueFd listener_;
  bool bound_ = false;
};

// Lookups over a fixed map. An absent name gives nothing, so an unset variable and one set to an
// empty string stay distinct.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST_F(SessionBusTest, TurnsTheLookupOffOnlyWhenNoBusCanBeFound) {
  ASSERT_TRUE(bound_) << "no socket in " << with_socket();
  const std::optional<std::string> off = kNoSessionBusAddress;
  // An empty address counts as unset and falls through to the runtime folder check. Any non-empty
  // address turns nothing off, even with no bus in the runtime folder.
  const struct {
    const char* what;
    std::map<std::string, std::string> vars;
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing set", {}, off},
      {"an empty address", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, off},
      {"an address", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1/bus"}}, std::nullopt},
      {"an address and no runtime bus",
       {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}, {"XDG_RUNTIME_DIR", empty().string()}},
       std::nullopt},
      {"the runtime bus", {{"XDG_RUNTIME_DIR", with_socket().string()}}, std::nullopt},
      {"the runtime bus and an empty address",
       {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", with_socket().string()}},
       std::nullopt},
      {"a plain file named bus", {{"XDG_RUNTIME_DIR", with_file().string()}}, off},
      {"a runtime folder without a bus", {{"XDG_RUNTIME_DIR", empty().string()}}, off},
      {"a missing runtime folder", {{"XDG_RUNTIME_DIR", (root_ / "missing").string()}}, off},
      {"an empty runtime folder name", {{"XDG_RUNTIME_DIR", ""}}, off},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session_bus_address_override(env_of(c.vars)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace j4::core
