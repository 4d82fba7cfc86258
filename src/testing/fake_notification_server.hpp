#pragma once
// A fake org.freedesktop.Notifications server on a test's bus: it hands out
// ids from 1 (again from 1 after a restart, as a real server does), honours
// replaces_id, emits NotificationClosed when a notification is closed by a
// client, by the test, or by its own expiry, and records what it was asked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/fake_bus_service.hpp"

namespace j4::testing {

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string summary;
  std::string body;
  std::optional<std::string> desktop_entry;
};

class FakeNotificationServer final : public FakeBusService {
 public:
  static constexpr const char* kBusName = "org.freedesktop.Notifications";
  static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";

  explicit FakeNotificationServer(std::string bus_address);
  ~FakeNotificationServer() override;

  // From now on each notification closes by itself (reason 1, expired) this
  // long after it was shown; 0: never (the default).
  void expire_after(unsigned milliseconds);
  // Closes notification `id` as the user dismissing it would (reason 2).
  void close(std::uint32_t id);

  std::vector<ReceivedNotification> received() const;

 protected:
  GVariant* answer(const std::string& interface, const std::string& method, GVariant* parameters,
                   std::string& error) override;
  void on_started() override;

 private:
  void closed(std::uint32_t id, std::uint32_t reason);

  std::uint32_t next_id_ = 1;
  unsigned expire_ms_ = 0;
  std::vector<std::uint32_t> open_;
  std::vector<ReceivedNotification> received_;
};

// A fake owner of org.gtk.Notifications (GLib sends an application's
// notifications through it whenever it has an owner), recording the calls.
class FakeGtkNotifications final : public FakeBusService {
 public:
  static constexpr const char* kBusName = "org.gtk.Notifications";

  explicit FakeGtkNotifications(std::string bus_address);
  ~FakeGtkNotifications() override;

  // "add <app id> <id> <title>|<body>" and "remove <app id> <id>", in order.
  std::vector<std::string> calls() const;

 protected:
  GVariant* answer(const std::string& interface, const std::string& method, GVariant* parameters,
                   std::string& error) override;

 private:
  std::vector<std::string> calls_;
};

}  // namespace j4::testing
