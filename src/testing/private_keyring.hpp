#pragma once
// A Secret Service of the test's own: gnome-keyring's daemon on a private
// bus, with a throwaway "login" collection created unlocked (empty password)
// as the default one. Unlike the test session's keyring, which tests running
// at the same time share, this one can be locked.

#include <memory>
#include <optional>
#include <string>

#include "testing/child_process.hpp"
#include "testing/private_bus.hpp"
#include "testing/temp_dir.hpp"

namespace j4::testing {

class PrivateKeyring {
 public:
  // Starts the daemon and waits until it owns its name on the bus; aborts the
  // test program when it cannot.
  PrivateKeyring();
  // Stops the daemon, then the bus.
  ~PrivateKeyring() = default;
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // The bus on which the daemon serves.
  const std::string& bus_address() const { return bus_->address(); }

 private:
  std::unique_ptr<PrivateBus> bus_;
  TempDir home_{"j4-keyring-"};
  std::optional<ChildProcess> daemon_;
};

// Locks the default collection of the Secret Service on the bus at
// `bus_address`, as a user's "lock keyring" does; false when the service did
// not do it. Unlocking it again would need a prompt.
bool lock_default_collection(const std::string& bus_address);

}  // namespace j4::testing
