/*
 * Tests the XCB clipboard backend against a private Xvfb server for each fixture. Fake owners, a
 * raw requestor and a fake clipboard manager play the other X clients. The tests cover how the
 * probe picks its kind from the environment, text and privacy-marker reads, fallbacks for owners
 * without UTF8_STRING, INCR transfers and the size limit, writes served as each text target and
 * through MULTIPLE, hand-off to a clipboard manager, and time bounds when the server is paused.
 * timed runs a call on another thread, so a hang shows up as a failure instead of blocking the
 * suite.
 */
#include "peer/clipboard_backend_xcb.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "core/util/channel.hpp"
#include "core/util/thread.hpp"
#include "peer/clipboard_owner_xcb.hpp"
#include "peer/clipboard_read_xcb.hpp"
#include "testing/child_process.hpp"
#include "testing/clipboard_manager_fake.hpp"
#include "testing/hang_bound.hpp"
#include "testing/private_xvfb.hpp"
#include "testing/xcb_test_owner.hpp"
#include "testing/xcb_test_requestor.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::mesh::MeshErrorCode;
using j4::testing::kHangBound;
using j4::testing::ManagerAnswer;
using j4::testing::OfferedTarget;
using j4::testing::XcbTestOwner;
using j4::testing::XcbTestOwnerOptions;
using j4::testing::XcbTestRequestor;
using namespace std::chrono_literals;

// The map is captured by value, so the lookup stays valid after the caller's map is gone. A name
// missing from the map reads as unset, which lets tests control DISPLAY and WAYLAND_DISPLAY
// without touching the process environment.
core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

// How many threads of this process have the owner thread's name.
int owner_threads() {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  // Returns -1 when /proc cannot be read. no_owner_thread_left treats that as a thread still
  // running until its deadline passes.
  if (tasks == nullptr) return -1;
  while (const dirent* task = ::readdir(tasks)) {
    // Skips the "." and ".." directory entries.
    if (task->d_name[0] == '.') continue;
    const auto comm = std::string("/proc/self/task/") + task->d_name + "/comm";
    // A task's comm file holds the thread name followed by a newline, hence the "\n" appended
    // before comparing.
    if (j4::testing::file_text(comm) == std::string(kClipboardOwnerThreadName) + "\n") ++count;
  }
  ::closedir(tasks);
  return count;
}

// Waits (at most the hang bound) until no owner thread runs; false if one still does.
bool no_owner_thread_left() {
  // Polls every 10 ms because the owner thread can end some time after the call that started it
  // has returned.
  const auto deadline = core::steady_deadline_after(kHangBound);
  while (owner_threads() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Empty DISPLAY counts as unset. WAYLAND_DISPLAY leads to Unsupported only when DISPLAY is absent,
// and an unreachable DISPLAY takes precedence over it. Read and write fail with
// ClipboardNoDisplayServer in every case, the Wayland one included.
TEST(XcbClipboardProbe, WithoutAnXDisplayTheSessionDecidesTheKind) {
  const struct {
    std::map<std::string, std::string> env;
    mw::ClipboardProbe probe;
  } cases[] = {
      {{}, {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"}},
      {{{"DISPLAY", ""}}, {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}},
       {mw::ClipboardProbeKind::Unsupported, "clipboard_unsupported_compositor"}},
      {{{"DISPLAY", "not a display"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"}},
  };
  for (const auto& c : cases) {
    auto backend = make_xcb_clipboard_backend(env_of(c.env));
    EXPECT_EQ(backend->probe(), c.probe);
    EXPECT_EQ(backend->read_text().error(), MeshErrorCode::ClipboardNoDisplayServer);
    EXPECT_EQ(backend->write_text({}).error(), MeshErrorCode::ClipboardNoDisplayServer);
  }
}

// Each test gets its own PrivateXvfb, so owners and clipboard contents cannot leak between tests.
// backend() points a new backend at that server's display.
class XcbClipboardTest : public ::testing::Test {
 protected:
  std::unique_ptr<ClipboardBackend> backend(XcbClipboardOptions options = affordable()) {
    return make_xcb_clipboard_backend(env_of({{"DISPLAY", xvfb_.display()}}), options);
  }

  // The owners here answer as soon as they are scheduled, which on a busy
  // machine running the race checks can be seconds: the tests of what the
  // clipboard holds wait as long as that takes.
  static XcbClipboardOptions affordable() {
    XcbClipboardOptions options;
    options.read.answer_timeout = j4::testing::kHangBound;
    options.read.total_timeout = 2 * j4::testing::kHangBound;  // a whole INCR transfer
    options.answer_timeout = j4::testing::kHangBound;
    return options;
  }

  // Short answer waits, for the cases of an answer withheld, which wait them out.
  static XcbClipboardOptions quick() {
    XcbClipboardOptions options;
    // Only the read wait is shortened; it also bounds the read's connection. The probe and write
    // waits keep their defaults.
    options.read.answer_timeout = std::chrono::milliseconds(300);
    return options;
  }

  // unlisted names targets the owner serves but leaves out of its TARGETS reply. answer_targets
  // set to false makes the owner refuse TARGETS, as the tests below rely on.
  static XcbTestOwnerOptions offering(std::vector<OfferedTarget> targets,
                                      std::set<std::string> unlisted = {},
                                      bool answer_targets = true) {
    XcbTestOwnerOptions options;
    options.targets = std::move(targets);
    options.unlisted = std::move(unlisted);
    options.answer_targets = answer_targets;
    return options;
  }

  std::unique_ptr<XcbTestOwner> own(std::vector<OfferedTarget> targets) {
    XcbTestOwnerOptions options;
    options.targets = std::move(targets);
    return std::make_unique<XcbTestOwner>(xvfb_.display(), std::move(options));
  }

  // Runs `call` on a thread of its own and gives its result and how long it
  // took; nothing (and a failure) when it has not returned within the hang
  // bound, after which the server is let go on so that the call ends.
  template <typename Call>
  auto timed(Call call)
      -> std::optional<std::pair<std::invoke_result_t<Call&>, std::chrono::milliseconds>> {
    using Result = std::pair<std::invoke_result_t<Call&>, std::chrono::milliseconds>;
    // The channel carries the result and the elapsed time out of the worker thread, so the test
    // thread can wait with a bound instead of blocking on join.
    auto [result_tx, result_rx] = core::make_channel<Result>();
    auto thread =
        core::start_thread("", [call = std::move(call), tx = std::move(result_tx)] mutable {
          const auto start = std::chrono::steady_clock::now();
          auto result = call();
          tx.send({std::move(result), std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)});
        });
    if (!thread) {
      ADD_FAILURE() << "no thread for the call";
      return std::nullopt;
    }
    // If the call has not returned, resuming the server lets it finish, so the join below can
    // return. A paused server would otherwise keep the join waiting indefinitely.
    auto result = result_rx.recv_for(kHangBound);
    if (!result) {
      ADD_FAILURE() << "the call hangs";
      xvfb_.resume();
    }
    // Joined on both paths because the call captures the test's locals by reference, so the thread
    // must end before they go out of scope.
    thread->join();
    return result;
  }

  j4::testing::PrivateXvfb xvfb_;
};

// The probe needs only GetSelectionOwner answered, so a display with no owner and one whose owner
// offers only an image are both Available.
TEST_F(XcbClipboardTest, ADisplayIsAvailableWithOrWithoutAnOwner) {
  EXPECT_EQ(backend()->probe(), (mw::ClipboardProbe{mw::ClipboardProbeKind::Available, {}}));
  auto owner = own({{"image/png", "\x89PNG", "image/png"}});
  EXPECT_EQ(backend()->probe().kind, mw::ClipboardProbeKind::Available);
}

TEST_F(XcbClipboardTest, ReadsTheTextThroughUtf8String) {
  auto owner = own({{"UTF8_STRING", "Olá, malha — ✓"}});
  auto text = backend()->read_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "Olá, malha — ✓");
  EXPECT_EQ(text->mime, "text/plain;charset=utf-8");
  EXPECT_FALSE(text->exclude_from_monitor);
  EXPECT_EQ(text->can_include_in_history, std::nullopt);
  EXPECT_EQ(text->can_upload_to_cloud, std::nullopt);
  // The reader asks for TARGETS first and then fetches UTF8_STRING alone, because the owner lists
  // it.
  EXPECT_EQ(owner->requested(), (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
}

TEST_F(XcbClipboardTest, ThePrivacyMarkersAreTargetNamesMatchedExactly) {
  const struct {
    const char* name;
    std::vector<OfferedTarget> markers;
    bool exclude;
    std::optional<bool> history;
    std::optional<bool> cloud;
  } cases[] = {
      {"exclusion marker",
       {{"ExcludeClipboardContentFromMonitorProcessing", ""}},
       true,
       std::nullopt,
       std::nullopt},
      {"history marker", {{"CanIncludeInClipboardHistory", "1"}}, false, false, std::nullopt},
      {"cloud marker", {{"CanUploadToCloudClipboard", "1"}}, false, std::nullopt, false},
      {"password manager hint",
       {{"x-kde-passwordManagerHint", "secret"}},
       true,
       std::nullopt,
       std::nullopt},
      {"another hint",
       {{"x-kde-passwordManagerHint", "public"}},
       false,
       std::nullopt,
       std::nullopt},
      {"names in another case",
       {{"excludeclipboardcontentfrommonitorprocessing", ""},
        {"CanIncludeInClipboardHistory ", ""},
        {"X-KDE-PASSWORDMANAGERHINT", "secret"}},
       false,
       std::nullopt,
       std::nullopt},
  };
  // Each case offers its markers beside the same UTF8_STRING text, so only the flags differ
  // between cases. The exclusion marker needs no value, while the password hint counts only when
  // its value is "secret". With the values offered here, the history and cloud markers read as
  // false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto targets = c.markers;
    targets.push_back({"UTF8_STRING", "hunter2"});
    auto owner = own(targets);
    auto text = backend()->read_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "hunter2");
    EXPECT_EQ(text->exclude_from_monitor, c.exclude);
    EXPECT_EQ(text->can_include_in_history, c.history);
    EXPECT_EQ(text->can_upload_to_cloud, c.cloud);
  }
}

// Three ways to have no text. There is no owner at all; the owner offers only image/png, so
// nothing past TARGETS is requested; or the UTF8_STRING bytes end in a truncated sequence and are
// rejected instead of being passed on.
TEST_F(XcbClipboardTest, NoTextIsAnEmptyClipboard) {
  EXPECT_EQ(backend()->read_text().error(), MeshErrorCode::ClipboardEmpty);  // no owner

  auto image = own({{"image/png", "\x89PNG", "image/png"}});
  EXPECT_EQ(backend()->read_text().error(), MeshErrorCode::ClipboardEmpty);
  EXPECT_EQ(image->requested(), std::vector<std::string>{"TARGETS"});
  image.reset();

  auto broken = own({{"UTF8_STRING", "caf\xc3"}});
  EXPECT_EQ(backend()->read_text().error(), MeshErrorCode::ClipboardEmpty);
}

// The reader still tries UTF8_STRING when TARGETS does not list it. "(unoffered)" is the fake
// owner's record of a request for a target it lacks, after which STRING is fetched and converted
// from Latin-1. In the third case the TARGETS request still appears, although it is refused.
TEST_F(XcbClipboardTest, TextIsReadFromOwnersWhoseTargetsLackUtf8String) {
  const struct {
    const char* name;
    XcbTestOwnerOptions owner;
    std::string text;
    std::vector<std::string> requested;
  } cases[] = {
      // As xsel lists its text: TEXT and STRING, yet UTF8_STRING is served.
      {"UTF8_STRING served but not listed",
       offering(
           {{"TEXT", "Ol\xe1", "STRING"}, {"STRING", "Ol\xe1", "STRING"}, {"UTF8_STRING", "Olá ✓"}},
           {"UTF8_STRING"}),
       "Olá ✓",
       {"TARGETS", "UTF8_STRING"}},
      {"STRING alone, in Latin-1",
       offering({{"STRING", "caf\xe9 \xbd\n\tfim", "STRING"}}),
       "café ½\n\tfim",
       {"TARGETS", "(unoffered)", "STRING"}},
      {"STRING alone, without TARGETS",
       offering({{"STRING", "caf\xe9", "STRING"}}, {}, /*answer_targets=*/false),
       "café",
       {"TARGETS", "(unoffered)", "STRING"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XcbTestOwner owner(xvfb_.display(), c.owner);
    const auto text = backend()->read_text();
    // value_or turns a failed read into an empty text, so the failure shows as a mismatch instead
    // of a crash on value().
    EXPECT_EQ(text.value_or(ClipboardText{}).text, c.text);
    EXPECT_EQ(owner.requested(), c.requested);
  }
}

// With either TARGETS or UTF8_STRING withheld, the read waits out quick()'s 300 ms and reports
// ClipboardEmpty instead of hanging.
TEST_F(XcbClipboardTest, AnOwnerThatNeverAnswersIsWaitedForOnlySoLong) {
  for (const char* withheld : {"TARGETS", "UTF8_STRING"}) {
    SCOPED_TRACE(withheld);
    XcbTestOwnerOptions options;
    options.targets = {{"UTF8_STRING", "text"}};
    options.withheld = {withheld};
    XcbTestOwner owner(xvfb_.display(), options);
    EXPECT_EQ(backend(quick())->read_text().error(), MeshErrorCode::ClipboardEmpty);
  }
}

TEST_F(XcbClipboardTest, AnOwnerThatRefusesTargetsIsStillAskedForText) {
  XcbTestOwnerOptions options;
  options.targets = {{"UTF8_STRING", "plain"}};
  options.answer_targets = false;
  XcbTestOwner owner(xvfb_.display(), options);
  auto text = backend()->read_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "plain");
}

TEST_F(XcbClipboardTest, LargeTextsArriveByIncr) {
  std::string large;
  // Builds at least 3 MiB of numbered lines. With 64 KiB chunks that is about 48 INCR chunks, so
  // the multi-step transfer path is exercised.
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += "linha " + std::to_string(i) + "\n";
  XcbTestOwnerOptions options;
  options.targets = {{"UTF8_STRING", large}};
  options.incr_chunk = 64 * 1024;
  XcbTestOwner owner(xvfb_.display(), options);
  auto text = backend()->read_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text.size(), large.size());
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
  EXPECT_TRUE(text->text == large);

  // Past the size limit the transfer is given up.
  XcbClipboardOptions small = affordable();
  // With max_bytes set to 1 MiB, the 3 MiB transfer is abandoned partway and reported as
  // ClipboardEmpty.
  small.read.max_bytes = 1024 * 1024;
  EXPECT_EQ(backend(small)->read_text().error(), MeshErrorCode::ClipboardEmpty);
}

// Markers set on the content are not written. Each write replaces the previous text, and a later
// owner takes the clipboard over.
TEST_F(XcbClipboardTest, AWrittenTextIsServedWithoutMarkersUntilAnotherOwnerComes) {
  ClipboardText content;
  content.text = "enviado — ok";
  content.exclude_from_monitor = true;
  content.can_include_in_history = false;
  ASSERT_TRUE(backend()->write_text(content));
  auto read = backend()->read_text();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "enviado — ok");
  EXPECT_FALSE(read->exclude_from_monitor);
  EXPECT_EQ(read->can_include_in_history, std::nullopt);

  content.text = "segundo";
  ASSERT_TRUE(backend()->write_text(content));
  EXPECT_EQ(backend()->read_text()->text, "segundo");

  auto other = own({{"UTF8_STRING", "de outro programa"}});
  EXPECT_EQ(backend()->read_text()->text, "de outro programa");
}

// Queries the written selection with a raw requestor, checking the TARGETS list, the type and
// bytes of each text target, and MULTIPLE.
TEST_F(XcbClipboardTest, AWrittenTextIsServedAsEachTextTargetAndThroughMultiple) {
  ClipboardText content;
  content.text = "Olá — ✓";
  ASSERT_TRUE(backend()->write_text(content));
  const std::string latin1 = "Ol\xe1 ? ?";  // U+2014 and U+2713 are not Latin-1

  auto x = XcbConnection::open(xvfb_.display(), xcb_deadline_after(kHangBound));
  ASSERT_TRUE(x);
  const xcb_window_t window = x->create_window();
  XcbTestRequestor ask(*x, window);
  const xcb_atom_t into = ask.atom("J4_TEST_INTO");
  auto names_of = [&](const std::vector<xcb_atom_t>& atoms) {
    std::vector<std::string> names;
    for (xcb_atom_t atom : atoms)
      names.push_back(atom == XCB_ATOM_NONE ? "None" : ask.name_of(atom));
    return names;
  };

  // convert gives the property the owner reported, or XCB_ATOM_NONE when it refused the target.
  EXPECT_EQ(ask.convert(ask.atom("TARGETS"), into), into);
  EXPECT_EQ(names_of(ask.property(window, into, true)->atoms()),
            (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "TEXT",
                                      "STRING"}));
  const struct {
    const char* target;
    std::optional<std::pair<std::string, std::string>> value;  // type and bytes
  } cases[] = {
      {"UTF8_STRING", {{"UTF8_STRING", content.text}}},
      {"TEXT", {{"UTF8_STRING", content.text}}},
      {"STRING", {{"STRING", latin1}}},
      {"image/png", std::nullopt},
  };
  // TEXT is answered with type UTF8_STRING and the UTF-8 bytes, while STRING comes back converted
  // to Latin-1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answered = ask.convert(ask.atom(c.target), into);
    ASSERT_TRUE(answered);
    if (!c.value) {
      EXPECT_EQ(*answered, XCB_ATOM_NONE);
      continue;
    }
    ASSERT_EQ(*answered, into);
    const auto value = ask.property(window, into, true);
    ASSERT_TRUE(value);
    EXPECT_EQ(ask.name_of(value->type), c.value->first);
    EXPECT_EQ(value->bytes, c.value->second);
  }

  // MULTIPLE: each pair converted on its own, the refused ones given None.
  const xcb_atom_t pairs = ask.atom("J4_TEST_PAIRS");
  // Four pairs. UTF8_STRING and STRING are converted into J4_TEST_0 and J4_TEST_2, while image/png
  // and a nested MULTIPLE are refused, so None fills their property slots in the written list.
  const std::vector<xcb_atom_t> asked = {
      ask.atom("UTF8_STRING"), ask.atom("J4_TEST_0"), ask.atom("image/png"), ask.atom("J4_TEST_1"),
      XCB_ATOM_STRING,         ask.atom("J4_TEST_2"), ask.atom("MULTIPLE"),  ask.atom("J4_TEST_3")};
  ask.write_atoms(pairs, ask.atom("ATOM_PAIR"), asked);
  EXPECT_EQ(ask.convert(ask.atom("MULTIPLE"), pairs), pairs);
  const auto written = ask.property(window, pairs, true);
  ASSERT_TRUE(written);
  EXPECT_EQ(ask.name_of(written->type), "ATOM_PAIR");
  EXPECT_EQ(names_of(written->atoms()),
            (std::vector<std::string>{"UTF8_STRING", "J4_TEST_0", "image/png", "None", "STRING",
                                      "J4_TEST_2", "MULTIPLE", "None"}));
  // asked[1] is J4_TEST_0 and asked[5] is J4_TEST_2, the properties the two accepted pairs were
  // written to.
  EXPECT_EQ(ask.property(window, asked[1], true)->bytes, content.text);
  EXPECT_EQ(ask.property(window, asked[5], true)->bytes, latin1);
  // Without a property there are no pairs to read.
  EXPECT_EQ(ask.convert(ask.atom("MULTIPLE"), XCB_ATOM_NONE), XCB_ATOM_NONE);
}

// A fake manager runs before the write, so the owner hands its text over. There is exactly one
// save request, with every text target converted through MULTIPLE; then the owner thread ends and
// the manager serves reads.
TEST_F(XcbClipboardTest, AWriteIsHandedToAClipboardManager) {
  // Starting from no owner thread means one left over from an earlier test cannot make the later
  // check fail.
  ASSERT_TRUE(no_owner_thread_left());
  j4::testing::FakeClipboardManager manager(xvfb_.display());
  ClipboardText content;
  content.text = "guardado pelo gerenciador ✓";
  ASSERT_TRUE(backend()->write_text(content));
  EXPECT_EQ(manager.save_requests(), 1);
  // Converted with one MULTIPLE request, every text target the owner lists.
  EXPECT_EQ(manager.last_save(),
            (std::map<std::string, std::string>{{"UTF8_STRING", content.text},
                                                {"TEXT", content.text},
                                                {"STRING", "guardado pelo gerenciador ?"}}));
  EXPECT_EQ(manager.saved(), std::vector<std::string>{content.text});
  // The manager holds the clipboard now: the owner thread is gone, and the
  // manager serves the text.
  EXPECT_TRUE(no_owner_thread_left());
  EXPECT_EQ(backend()->read_text()->text, content.text);
  EXPECT_EQ(manager.served(), (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
}

// own_xcb_clipboard reports who keeps the text: OwnerOnly with no manager or with one that
// refuses, Manager when it saves. Reads return the written text either way.
TEST_F(XcbClipboardTest, TheWriteTellsWhetherAClipboardManagerKeepsTheText) {
  const XcbOwnerTimeouts timeouts{kHangBound, 4 * kHangBound};
  EXPECT_EQ(own_xcb_clipboard(xvfb_.display(), "sem gerenciador", timeouts),
            ClipboardKeeper::OwnerOnly);
  const struct {
    ManagerAnswer answer;
    ClipboardKeeper keeper;
  } cases[] = {
      {ManagerAnswer::Saves, ClipboardKeeper::Manager},
      {ManagerAnswer::Refuses, ClipboardKeeper::OwnerOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    j4::testing::FakeClipboardManager manager(xvfb_.display(), c.answer);
    EXPECT_EQ(own_xcb_clipboard(xvfb_.display(), "com gerenciador", timeouts), c.keeper);
    EXPECT_EQ(manager.save_requests(), 1);
    EXPECT_EQ(backend()->read_text()->text, "com gerenciador");
  }
}

TEST_F(XcbClipboardTest, AManagerThatNeverAnswersDoesNotFailTheWrite) {
  j4::testing::FakeClipboardManager manager(xvfb_.display(), ManagerAnswer::Silent);
  // Long enough for the owner's own steps on a busy machine; the manager's
  // silence is then waited out once.
  const XcbOwnerTimeouts timeouts{3s, 4 * kHangBound};
  EXPECT_EQ(own_xcb_clipboard(xvfb_.display(), "ainda aqui", timeouts), ClipboardKeeper::OwnerOnly);
  EXPECT_EQ(manager.save_requests(), 1);
  EXPECT_EQ(backend()->read_text()->text, "ainda aqui");
}

TEST_F(XcbClipboardTest, AStoppedServerIsGivenUpOnWithinTheAnswerTime) {
  // The bound under test: one second for the probe and for a read's
  // connection; a write waits four for the selection, and one more for a
  // take under way. Each is checked with a wide margin.
  constexpr auto kAnswer = 1s;
  constexpr auto kMargin = 20s;
  XcbClipboardOptions options;
  options.answer_timeout = kAnswer;
  options.read.answer_timeout = kAnswer;
  auto clipboard = backend(options);
  xvfb_.pause();

  const auto probe = timed([&] { return clipboard->probe(); });
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->first, (mw::ClipboardProbe{mw::ClipboardProbeKind::Unavailable,
                                              "clipboard_no_display_server"}));
  EXPECT_GE(probe->second, kAnswer);  // it did wait for the server
  EXPECT_LT(probe->second, kAnswer + kMargin);

  const auto read = timed([&] { return clipboard->read_text(); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first.error(), MeshErrorCode::ClipboardNoDisplayServer);
  EXPECT_GE(read->second, kAnswer);
  EXPECT_LT(read->second, kAnswer + kMargin);

  const auto write = timed([&] { return clipboard->write_text({}); });
  ASSERT_TRUE(write);
  EXPECT_EQ(write->first.error(), MeshErrorCode::ClipboardNoDisplayServer);
  EXPECT_LT(write->second, 5 * kAnswer + kMargin);

  xvfb_.resume();
  // After resume, a fresh probe finds the server again, because every call opens a new connection.
  EXPECT_EQ(backend()->probe().kind, mw::ClipboardProbeKind::Available);
}

// The connection is opened before the pause, so this checks the waits after connecting.
// max_property_bytes gives nothing after 300 ms, and the read reports ClipboardEmpty, not
// ClipboardNoDisplayServer.
TEST_F(XcbClipboardTest, AServerThatStopsAfterTheConnectionIsWaitedForOnlySoLong) {
  auto x = XcbConnection::open(xvfb_.display(), xcb_deadline_after(kHangBound));
  ASSERT_TRUE(x);
  xvfb_.pause();
  const auto max_bytes = timed([&] { return x->max_property_bytes(xcb_deadline_after(300ms)); });
  ASSERT_TRUE(max_bytes);
  EXPECT_EQ(max_bytes->first, std::nullopt);
  const auto read = timed([&] { return read_xcb_clipboard(*x, quick().read); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first.error(), MeshErrorCode::ClipboardEmpty);
}

// A write that was given up on must not leave a thread that takes the clipboard once the server
// resumes. The earlier owner's text stays in place.
TEST_F(XcbClipboardTest, AWriteGivenUpOnNeverTakesTheClipboardLater) {
  ASSERT_TRUE(no_owner_thread_left());
  auto before = own({{"UTF8_STRING", "antes"}});
  xvfb_.pause();
  // The caller gives up long before the owner's own waits would: the owner
  // is still connecting when the server goes on.
  const auto write = timed([&] {
    return own_xcb_clipboard(xvfb_.display(), "depois", XcbOwnerTimeouts{kHangBound, 300ms});
  });
  ASSERT_TRUE(write);
  EXPECT_EQ(write->first.error(), MeshErrorCode::ClipboardNoDisplayServer);
  xvfb_.resume();
  EXPECT_TRUE(no_owner_thread_left()) << "the owner thread lives on";
  EXPECT_EQ(backend()->read_text()->text, "antes");
}

}  // namespace
}  // namespace j4::peer
