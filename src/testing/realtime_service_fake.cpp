/*
 * Answers the fake service's D-Bus calls: each MakeThreadRealtime has its thread and priority
 * recorded under the mutex before the refuse flag is checked, so requests() also lists refused
 * calls; any other method gets an unknown-method error.
 */
#include "testing/realtime_service_fake.hpp"

#include <gio/gio.h>

namespace j4::testing {
namespace {

constexpr const char* kRealtimeKitXml = R"(
<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadRealtime">
      <arg type="t" direction="in"/><arg type="u" direction="in"/>
    </method>
  </interface>
</node>)";

}  // namespace

RealtimeServiceFake::RealtimeServiceFake(std::string bus_address)
    : FakeBusService(std::move(bus_address), kBusName, kObjectPath, kRealtimeKitXml) {}

RealtimeServiceFake::~RealtimeServiceFake() { stop(); }

void RealtimeServiceFake::refuse() {
  std::lock_guard lock(mutex_);
  refusing_ = true;
}

std::vector<RealtimeRequest> RealtimeServiceFake::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

GVariant* RealtimeServiceFake::answer(const std::string&, const std::string& method,
                                      GVariant* parameters, std::string& error) {
  if (method != "MakeThreadRealtime") {
    error = "org.freedesktop.DBus.Error.UnknownMethod";
    return nullptr;
  }
  RealtimeRequest request;
  guint64 thread = 0;
  guint32 priority = 0;
  // The "(tu)" format matches the XML's two in arguments: a 64-bit thread id, then a 32-bit
  // priority.
  g_variant_get(parameters, "(tu)", &thread, &priority);
  request.thread = thread;
  request.priority = priority;
  // One lock covers the record and the refusing_ check, so a request is granted only if refuse()
  // has not yet run.
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (refusing_) {
    error = "org.freedesktop.DBus.Error.AccessDenied";
    return nullptr;
  }
  // An empty tuple, since the method declares no out arguments.
  return g_variant_new("()");
}

}  // namespace j4::testing
