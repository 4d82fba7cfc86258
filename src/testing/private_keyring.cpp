#include "testing/private_keyring.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr int kCallTimeoutMs = 5000;

// A connection of its own to the bus at `address`; null when it cannot be made.
GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool secrets_name_owned(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

PrivateKeyring::PrivateKeyring() {
  namespace fs = std::filesystem;
  const fs::path data = home_.path() / "data";
  const fs::path runtime = home_.path() / "runtime";
  fs::create_directories(data);
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  // The password arrives on standard input: one empty line.
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) setup_failed("making a pipe for the keyring daemon");
  std::vector<std::string> env_text = {
      "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "HOME=" + home_.path().string(),
      "XDG_DATA_HOME=" + data.string(), "XDG_RUNTIME_DIR=" + runtime.string()};
  if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>("gnome-keyring-daemon"),
                             const_cast<char*>("--foreground"), const_cast<char*>("--unlock"),
                             const_cast<char*>("--components=secrets"), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned =
      ::posix_spawnp(&pid_, "gnome-keyring-daemon", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    pid_ = -1;
    setup_failed("starting gnome-keyring-daemon");
  }
  const char line = '\n';
  const bool written = ::write(input[1], &line, 1) == 1;
  ::close(input[1]);
  if (!written) setup_failed("handing the keyring daemon its password");

  GDBusConnection* connection = connect(bus_.address());
  if (connection == nullptr) setup_failed("connecting to the private bus");
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  bool owned = false;
  while (!(owned = secrets_name_owned(connection)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_object_unref(connection);
  if (!owned) setup_failed("waiting for the keyring daemon on the private bus");
}

PrivateKeyring::~PrivateKeyring() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool lock_default_collection(const std::string& bus_address) {
  GDBusConnection* connection = connect(bus_address);
  if (connection == nullptr) return false;
  const char* collections[] = {"/org/freedesktop/secrets/aliases/default"};
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "Lock",
      g_variant_new("(@ao)", g_variant_new_objv(collections, 1)), G_VARIANT_TYPE("(aoo)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  g_object_unref(connection);
  if (reply == nullptr) return false;
  GVariant* locked = g_variant_get_child_value(reply, 0);
  const bool any = g_variant_n_children(locked) > 0;
  g_variant_unref(locked);
  g_variant_unref(reply);
  return any;
}

}  // namespace j4::testing
