/*
 * Builds the two fake notification services on FakeBusService. FakeNotificationServer numbers each
 * Notify call, keeps the ids still open in open_, and records each request in received_. Closing
 * by a client, by the test or by expiry all goes through closed(), which emits NotificationClosed
 * only for an id that is still open. FakeGtkNotifications only records AddNotification and
 * RemoveNotification calls as lines of text. Both call stop() in their own destructors, while
 * their members still exist for a call being answered.
 */
#include "testing/fake_notification_server.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace j4::testing {
namespace {

// Only the methods declared here reach answer(); the signal's (uu) signature matches what closed()
// emits.
constexpr const char* kFreedesktopXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* kGtkXml = R"(
<node>
  <interface name="org.gtk.Notifications">
    <method name="AddNotification">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/>
    </method>
    <method name="RemoveNotification">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>)";

// Empty when the key is missing; the text is copied into the returned string before the dictionary
// is released.
std::string string_in(GVariant* dictionary, const char* key) {
  const char* text = nullptr;
  if (!g_variant_lookup(dictionary, key, "&s", &text)) return {};
  return text;
}

}  // namespace

FakeNotificationServer::FakeNotificationServer(std::string bus_address)
    : FakeBusService(std::move(bus_address), kBusName, kObjectPath, kFreedesktopXml) {}

FakeNotificationServer::~FakeNotificationServer() { stop(); }

// Runs on each successful start, so ids begin again at 1 and notifications open before a restart
// can no longer be closed.
void FakeNotificationServer::on_started() {
  std::lock_guard lock(mutex_);
  next_id_ = 1;
  open_.clear();
}

void FakeNotificationServer::expire_after(unsigned milliseconds) {
  std::lock_guard lock(mutex_);
  expire_ms_ = milliseconds;
}

void FakeNotificationServer::close(std::uint32_t id) { closed(id, 2); }

std::vector<ReceivedNotification> FakeNotificationServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// The id is erased under the lock before emitting, so each id gives at most one NotificationClosed
// even when expiry and a close race. The emit happens outside the lock because emit takes mutex_
// itself.
void FakeNotificationServer::closed(std::uint32_t id, std::uint32_t reason) {
  {
    std::lock_guard lock(mutex_);
    auto found = std::find(open_.begin(), open_.end(), id);
    if (found == open_.end()) return;
    open_.erase(found);
  }
  emit(kBusName, "NotificationClosed", g_variant_new("(uu)", id, reason));
}

GVariant* FakeNotificationServer::answer(const std::string&, const std::string& method,
                                         GVariant* parameters, std::string& error) {
  if (method == "Notify") {
    ReceivedNotification n;
    const char* app = nullptr;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The &s strings point into `parameters` and are copied before this call returns; @as and
    // @a{sv} give new references, which are released just below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &n.replaces_id, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    n.app_name = app;
    n.summary = summary;
    n.body = body;
    // An empty desktop-entry hint is treated like a missing one.
    if (const std::string entry = string_in(hints, "desktop-entry"); !entry.empty()) {
      n.desktop_entry = entry;
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    unsigned expire = 0;
    {
      std::lock_guard lock(mutex_);
      // A replaces_id that is 0 or no longer open gets a fresh id. For example, with 1 and 2 open,
      // replaces_id 2 answers 2, while replaces_id 7 answers 3 and opens it.
      const bool replaces =
          n.replaces_id != 0 && std::find(open_.begin(), open_.end(), n.replaces_id) != open_.end();
      n.id = replaces ? n.replaces_id : next_id_++;
      if (!replaces) open_.push_back(n.id);
      // Every call is recorded, including ones that replace.
      received_.push_back(n);
      expire = expire_ms_;
    }
    // expire_ms_ was read under the same lock, so a later expire_after leaves this timer as it is.
    // The task runs only on the service thread, which the destructor's stop() ends while the
    // members still exist.
    if (expire != 0) run_later(expire, [this, id = n.id] { closed(id, 1); });
    return g_variant_new("(u)", n.id);
  }
  if (method == "CloseNotification") {
    std::uint32_t id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Reason 3 marks a client's CloseNotification. An unknown or already closed id is ignored, yet
    // the call still gets an empty reply.
    closed(id, 3);
    return g_variant_new("()");
  }
  if (method == "GetCapabilities") {
    const char* capabilities[] = {"body", "body-markup", nullptr};
    // ^as builds the string array from the null-terminated C array.
    return g_variant_new("(^as)", capabilities);
  }
  if (method == "GetServerInformation") {
    return g_variant_new("(ssss)", "j4-fake", "j4", "1", "1.2");
  }
  // Any other method gets a D-Bus error reply carrying this text.
  error = "unknown method " + method;
  return nullptr;
}

FakeGtkNotifications::FakeGtkNotifications(std::string bus_address)
    : FakeBusService(std::move(bus_address), kBusName, "/org/gtk/Notifications", kGtkXml) {}

FakeGtkNotifications::~FakeGtkNotifications() { stop(); }

std::vector<std::string> FakeGtkNotifications::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

GVariant* FakeGtkNotifications::answer(const std::string&, const std::string& method,
                                       GVariant* parameters, std::string& error) {
  if (method == "AddNotification") {
    const char* app = nullptr;
    const char* id = nullptr;
    GVariant* notification = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &app, &id, &notification);
    // A missing title or body shows as empty text: a notification with neither gives "add <app>
    // <id> |".
    std::string call = std::string("add ") + app + " " + id + " " +
                       string_in(notification, "title") + "|" + string_in(notification, "body");
    g_variant_unref(notification);
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return g_variant_new("()");
  }
  if (method == "RemoveNotification") {
    const char* app = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&s&s)", &app, &id);
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string("remove ") + app + " " + id);
    return g_variant_new("()");
  }
  error = "unknown method " + method;
  return nullptr;
}

}  // namespace j4::testing
