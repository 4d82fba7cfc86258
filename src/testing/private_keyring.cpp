/*
 * Runs gnome-keyring-daemon with only its secrets component on a fresh private bus. HOME,
 * XDG_DATA_HOME and XDG_RUNTIME_DIR point into a temporary folder, so the daemon builds its own
 * keyring there. The constructor hands it an empty password and waits for it to claim
 * org.freedesktop.secrets. lock_default_collection talks to it over a separate connection.
 */
#include "testing/private_keyring.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/private_bus.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr int kKeyringCallTimeoutMs = 5000;

}  // namespace

PrivateKeyring::PrivateKeyring() {
  namespace fs = std::filesystem;
  std::string why;
  bus_ = PrivateBus::start(why);
  if (!bus_) setup_failed(why);
  const fs::path data = home_.path() / "data";
  const fs::path runtime = home_.path() / "runtime";
  fs::create_directories(data);
  // The runtime folder is then restricted to its owner, as XDG_RUNTIME_DIR requires.
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  // The password arrives on standard input: one empty line.
  int input[2];
  // The read end becomes the daemon's standard input and is closed here once handed over. Closing
  // the write end after the single newline lets the daemon see its input end.
  if (::pipe2(input, O_CLOEXEC) != 0) setup_failed("making a pipe for the keyring daemon");
  Environment env = base_process_environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  env["HOME"] = home_.path().string();
  env["XDG_DATA_HOME"] = data.string();
  env["XDG_RUNTIME_DIR"] = runtime.string();
  daemon_ = ChildProcess::start(
      {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
      ChildStreams{.output = home_.file("daemon.log"), .input = input[0]});
  ::close(input[0]);
  if (!daemon_) {
    ::close(input[1]);
    setup_failed("starting gnome-keyring-daemon");
  }
  const char line = '\n';
  const bool written = ::write(input[1], &line, 1) == 1;
  ::close(input[1]);
  if (!written) setup_failed("handing the keyring daemon its password");

  if (!bus_->wait_for_owner("org.freedesktop.secrets", kStartLimit)) {
    setup_failed("waiting for the keyring daemon on the private bus");
  }
}

bool lock_default_collection(const std::string& bus_address) {
  GDBusConnection* connection = connect_to_bus(bus_address);
  if (connection == nullptr) return false;
  const char* collections[] = {"/org/freedesktop/secrets/aliases/default"};
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service", "Lock",
      g_variant_new("(@ao)", g_variant_new_objv(collections, 1)), G_VARIANT_TYPE("(aoo)"),
      G_DBUS_CALL_FLAGS_NONE, kKeyringCallTimeoutMs, nullptr, nullptr);
  // The reply no longer needs the connection, so the connection is dropped before the reply is
  // read.
  g_object_unref(connection);
  if (reply == nullptr) return false;
  // Lock answers with the paths it locked and a prompt path; the result is true only when that
  // first list names at least one collection.
  GVariant* locked = g_variant_get_child_value(reply, 0);
  const bool any = g_variant_n_children(locked) > 0;
  g_variant_unref(locked);
  g_variant_unref(reply);
  return any;
}

}  // namespace j4::testing
