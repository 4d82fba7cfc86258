#pragma once
// A D-Bus bus daemon of the test's own, so that services with fixed names
// (a screen saver, logind) can be faked without meeting the fakes of tests
// that run at the same time. It listens on a socket in a temporary folder,
// lets every client own any name, and is stopped when the object goes.

#include <sys/types.h>

#include <string>

#include "testing/temp_dir.hpp"

namespace j4::testing {

class PrivateBus {
 public:
  // Starts dbus-daemon and waits until it gives its address; aborts the test
  // program when it cannot.
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address, for DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  TempDir dir_{"j4-bus-"};
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace j4::testing
