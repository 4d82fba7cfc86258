#pragma once
// A fake org.freedesktop.RealtimeKit1 on a test's bus: records each
// MakeThreadRealtime it is asked and grants it, or refuses every request
// with a D-Bus error as the real service does for a process over its limits.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/fake_bus_service.hpp"

namespace j4::testing {

struct RealtimeRequest {
  std::uint64_t thread = 0;
  std::uint32_t priority = 0;
};

class RealtimeServiceFake final : public FakeBusService {
 public:
  static constexpr const char* kBusName = "org.freedesktop.RealtimeKit1";
  static constexpr const char* kObjectPath = "/org/freedesktop/RealtimeKit1";

  explicit RealtimeServiceFake(std::string bus_address);
  ~RealtimeServiceFake() override;

  // From now on every request is refused.
  void refuse();
  std::vector<RealtimeRequest> requests() const;

 protected:
  GVariant* answer(const std::string& interface, const std::string& method, GVariant* parameters,
                   std::string& error) override;

 private:
  bool refusing_ = false;
  std::vector<RealtimeRequest> requests_;
};

}  // namespace j4::testing
