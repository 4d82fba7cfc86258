/*
 * Tests the mapping of portal values, the unwrapping of nested variants and the reading of Read
 * replies and SettingChanged parameters from hand-built GVariants, then runs ColorSchemeWatcher
 * against a FakePortal on the real session bus. FakePortal serves the Settings interface from its
 * own thread and main context under a unique name, and its constructor blocks until it has either
 * claimed that name or failed, which is why each test asserts serving() first. Changes counts
 * on_change calls and lets a test wait until the process-wide scheme reaches a given value. The
 * fixture skips without a session bus and starts each test from Unknown, restoring the old scheme
 * afterwards.
 */
#include "ui/color_scheme.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace j4::ui {
namespace {

TEST(ColorSchemeSetting, PortalValues) {
  EXPECT_EQ(color_scheme_from_setting(0), SystemColorScheme::NoPreference);
  EXPECT_EQ(color_scheme_from_setting(1), SystemColorScheme::PreferDark);
  EXPECT_EQ(color_scheme_from_setting(2), SystemColorScheme::PreferLight);
  EXPECT_EQ(color_scheme_from_setting(3), SystemColorScheme::Unknown);
}

TEST(ColorSchemeSetting, UnpacksNestedVariants) {
  struct Row {
    GVariant* value;
    std::optional<std::uint32_t> expected;
  };
  const Row rows[] = {
      {g_variant_new_uint32(1), 1u},
      {g_variant_new_variant(g_variant_new_uint32(2)), 2u},
      {g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(0))), 0u},
      {g_variant_new_int32(1), std::nullopt},
      {g_variant_new_string("dark"), std::nullopt},
  };
  for (const Row& row : rows) {
    // The g_variant_new_* constructors return floating references; sinking makes each row own one
    // full reference, which the unref below drops.
    g_variant_ref_sink(row.value);
    EXPECT_EQ(unpack_color_scheme(row.value), row.expected) << g_variant_print(row.value, TRUE);
    g_variant_unref(row.value);
  }
  // A null value gives nothing rather than a number.
  EXPECT_EQ(unpack_color_scheme(nullptr), std::nullopt);
}

// `value` wrapped in `levels` further variants.
GVariant* wrapped(GVariant* value, int levels) {
  // Each pass wraps the previous result, so levels 2 around a uint32 gives a variant holding a
  // variant holding the uint32; the floating results are taken over by whatever g_variant_new call
  // they are passed to.
  for (int i = 0; i < levels; ++i) value = g_variant_new_variant(value);
  return value;
}

TEST(ColorSchemeSetting, ReadRepliesAndSignalsGiveTheSchemeOfTheirValue) {
  const auto signal = [](const char* ns, const char* key, GVariant* value) {
    // The "v" slot consumes the floating `value`, so the returned tuple owns it.
    return g_variant_new("(ssv)", ns, key, value);
  };
  constexpr const char* kAppearance = "org.freedesktop.appearance";
  struct Row {
    GVariant* reply;
    SystemColorScheme from_reply;
    GVariant* signal;
    std::optional<SystemColorScheme> from_signal;
  };
  // Rows pair a Read reply with a signal; the later rows check that a wrong inner type, a
  // different key or namespace, a reply tuple of another type, or a signal without its value each
  // give Unknown or nothing, so shape is checked as well as content.
  const Row rows[] = {
      {g_variant_new("(v)", g_variant_new_uint32(1)), SystemColorScheme::PreferDark,
       signal(kAppearance, "color-scheme", g_variant_new_uint32(1)), SystemColorScheme::PreferDark},
      // Up to four further variants are unwrapped, and no more.
      {g_variant_new("(v)", wrapped(g_variant_new_uint32(2), 4)), SystemColorScheme::PreferLight,
       signal(kAppearance, "color-scheme", wrapped(g_variant_new_uint32(2), 4)),
       SystemColorScheme::PreferLight},
      {g_variant_new("(v)", wrapped(g_variant_new_uint32(2), 5)), SystemColorScheme::Unknown,
       signal(kAppearance, "color-scheme", wrapped(g_variant_new_uint32(0), 5)),
       SystemColorScheme::Unknown},
      {g_variant_new("(v)", g_variant_new_string("dark")), SystemColorScheme::Unknown,
       signal(kAppearance, "accent-color", g_variant_new_uint32(1)), std::nullopt},
      {g_variant_new("(u)", 1u), SystemColorScheme::Unknown,
       signal("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1)),
       std::nullopt},
      {g_variant_new("(vv)", g_variant_new_uint32(1), g_variant_new_uint32(1)),
       SystemColorScheme::Unknown, g_variant_new("(ss)", kAppearance, "color-scheme"),
       std::nullopt},
  };
  for (const Row& row : rows) {
    // Both the reply and the signal are floating at this point and are sunk so they can be printed
    // and unreffed safely after the checks.
    g_variant_ref_sink(row.reply);
    g_variant_ref_sink(row.signal);
    EXPECT_EQ(scheme_of_read_reply(row.reply), row.from_reply) << g_variant_print(row.reply, TRUE);
    EXPECT_EQ(scheme_of_setting_changed(row.signal), row.from_signal)
        << g_variant_print(row.signal, TRUE);
    g_variant_unref(row.reply);
    g_variant_unref(row.signal);
  }
  EXPECT_EQ(scheme_of_read_reply(nullptr), SystemColorScheme::Unknown);
  EXPECT_EQ(scheme_of_setting_changed(nullptr), std::nullopt);
}

// Introspection data for the single interface FakePortal exports; run() registers
// node->interfaces[0], which relies on this being the first interface.
constexpr const char* kSettingsXml = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>)";

// A settings portal under a bus name of its own on the session bus, served
// from a thread. It answers Read with `answer` wrapped twice (as older portals
// do), or holds the call unanswered when there is no answer.
class FakePortal {
 public:
  // The name joins the process id with a per-process counter, so test processes running in
  // parallel, and successive portals in one process, never ask for the same bus name.
  explicit FakePortal(std::optional<std::uint32_t> answer)
      : answer_(answer),
        name_("org.j4test.Portal.p" + std::to_string(::getpid()) + "_" +
              std::to_string(next_id_++)) {
    // The thread is started in the body rather than in the initialiser list so that mutex_, ready_
    // and state_, declared after thread_, are already constructed when run() touches them; the
    // wait below ends once set_state leaves Starting.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return state_ != State::Starting; });
  }

  ~FakePortal() {
    // The loop runs on the portal's own context, so the quit is handed to that context to run
    // there; only after the join are the loop and context unreffed, when run() can no longer use
    // them.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool serving() const { return state_ == State::Serving; }
  const std::string& name() const { return name_; }

  void emit_change(std::uint32_t value) {
    // With a null destination the signal is broadcast from the portal's object path, so any
    // watcher subscribed to SettingChanged on the bus receives it.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(value)),
                                  nullptr);
  }

  // Waits until a Read call has arrived (true) or `limit` has passed (false).
  bool wait_for_read(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so false means no Read arrived before `limit` ran
    // out.
    return ready_.wait_for(lock, limit, [this] { return reads_ > 0; });
  }

 private:
  enum class State { Starting, Serving, Failed };

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    // Runs on the portal thread for any method call on the object, without checking the method
    // name or arguments. With an answer it replies at once; without one it keeps the invocation so
    // the caller's call stays pending. Either way the arrival is counted under the lock and
    // waiters in wait_for_read are woken.
    auto* self = static_cast<FakePortal*>(data);
    if (self->answer_) {
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(*self->answer_))));
    } else {
      // held_ is only touched on the portal thread, here and at the end of run(), so it needs no
      // lock.
      self->held_ = invocation;
    }
    std::lock_guard lock(self->mutex_);
    ++self->reads_;
    self->ready_.notify_all();
  }

  void set_state(State state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    ready_.notify_all();
  }

  void run() {
    // Making context_ the thread-default context sends the connection's dispatching and the
    // object's method callbacks to this thread's loop rather than the global one.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSettingsXml, nullptr);
    guint registration = 0;
    if (connection_ != nullptr) {
      static const GDBusInterfaceVTable vtable{&FakePortal::on_call, nullptr, nullptr, {}};
      registration =
          g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                            node->interfaces[0], &vtable, this, nullptr, nullptr);
      // The name is requested with a synchronous call to the bus daemon after the object is
      // registered, so a client that finds the name already finds the object behind it.
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      std::uint32_t result = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      // A failed RequestName call leaves result at 0 and so also counts as Failed; the loop still
      // runs in that case, which keeps the destructor's quit-and-join path the same.
      set_state(result == 1 /* primary owner */ ? State::Serving : State::Failed);
      g_main_loop_run(loop_);
    } else {
      g_error_free(error);
      set_state(State::Failed);
    }
    // A call held without an answer is ended with an error once the loop has quit, so the client's
    // pending call does not outlive the portal.
    if (held_ != nullptr) {
      g_dbus_method_invocation_return_dbus_error(held_, "org.j4test.Error.Gone", "gone");
    }
    if (registration != 0) g_dbus_connection_unregister_object(connection_, registration);
    // Let the unregistration and the last reply go out before leaving.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (connection_ != nullptr) {
      // Flushing writes any queued outgoing messages before this thread drops its reference to the
      // connection.
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  }

  // Incremented only in the constructor, which the tests call from their own thread.
  static inline int next_id_ = 0;
  std::optional<std::uint32_t> answer_;
  std::string name_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  GDBusMethodInvocation* held_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::Starting;
  int reads_ = 0;
};

// Counts the watcher's change notices.
struct Changes {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  // The callback captures `this`, so a Changes must outlive any watcher it is given to; in the
  // tests it is declared before the watcher and therefore destroyed after it.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  // Waits for the scheme to become `scheme`; a generous bound, only so a
  // broken watcher cannot hang the suite.
  bool wait_for(SystemColorScheme scheme) {
    // The scheme is set before on_change runs, and the callback takes the mutex before notifying,
    // so a change cannot slip in between the predicate check and the wait.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return system_color_scheme() == scheme; });
  }
};

class ColorSchemeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing or empty bus address skips the test; GTEST_SKIP in SetUp stops the test body from
    // running.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0')
      GTEST_SKIP() << "no session bus (run under scripts/test-session)";
    saved_ = system_color_scheme();
    // Starting from Unknown matches what the watcher leaves when the portal never answers, which
    // the later tests check for.
    set_system_color_scheme(SystemColorScheme::Unknown);
  }
  void TearDown() override { set_system_color_scheme(saved_); }

  SystemColorScheme saved_ = SystemColorScheme::Unknown;
};

TEST_F(ColorSchemeWatcherTest, ReadsTheSettingAndFollowsItsChanges) {
  // The portal answers 1 wrapped twice, so the first Read alone must give PreferDark; the emitted
  // 2 then gives PreferLight, and the resolved theme must follow it. The watcher is declared last,
  // so it is stopped before the portal and before Changes go away.
  FakePortal portal(1u);
  ASSERT_TRUE(portal.serving());
  Changes changes;
  ColorSchemeWatcher watcher(changes.callback(), portal.name());
  ASSERT_TRUE(changes.wait_for(SystemColorScheme::PreferDark));

  portal.emit_change(2);
  ASSERT_TRUE(changes.wait_for(SystemColorScheme::PreferLight));
  EXPECT_EQ(current_theme(), resolve_theme(theme_preference(), SystemColorScheme::PreferLight));
}

TEST_F(ColorSchemeWatcherTest, StopsWhileThePortalHasNotAnswered) {
  // The portal holds the Read, and the test waits until the call has arrived so that the watcher
  // is destroyed with the call still pending; its destructor has to return anyway and the scheme
  // stays Unknown.
  FakePortal portal(std::nullopt);
  ASSERT_TRUE(portal.serving());
  {
    ColorSchemeWatcher watcher({}, portal.name());
    ASSERT_TRUE(portal.wait_for_read(std::chrono::seconds(30)));
  }  // must return without the answer
  EXPECT_EQ(system_color_scheme(), SystemColorScheme::Unknown);
}

TEST_F(ColorSchemeWatcherTest, StoppingRightAfterTheStartDoesNotHang) {
  Changes changes;
  {
    // No one owns this name, and the watcher is destroyed straight after starting; neither a
    // notice nor a scheme change may come of it.
    ColorSchemeWatcher watcher(changes.callback(),
                               "org.j4test.Nobody.p" + std::to_string(::getpid()));
  }
  EXPECT_EQ(system_color_scheme(), SystemColorScheme::Unknown);
  EXPECT_EQ(changes.count, 0);
}

}  // namespace
}  // namespace j4::ui
