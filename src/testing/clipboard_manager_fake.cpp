/*
 * Runs an X11 clipboard manager for tests on its own XCB connection and thread. The constructor
 * interns the atoms and takes CLIPBOARD_MANAGER synchronously, then moves Impl into the thread,
 * which alone uses it from then on. run loops on events until the stop pipe is written or the
 * display goes away. A SAVE_TARGETS request passes through targets_to_save, convert_all and
 * take_clipboard before the owner is answered, and later CLIPBOARD requests are answered by serve
 * from Impl::saved. What tests read (counts, saved values, served targets) lives in the outer
 * object under mutex_.
 */
#include "testing/clipboard_manager_fake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "peer/xcb_connection.hpp"
#include "testing/setup_failure.hpp"
#include "testing/xcb_test_requestor.hpp"

namespace j4::testing {
namespace {

using peer::XcbConnection;
using peer::XcbDeadline;
using peer::XcbEvent;

// Only bounds a hang: the owners under test answer at once.
constexpr std::chrono::seconds kManagerWait{30};

// Computed afresh at each call, so every wait gets the full bound from its own start.
XcbDeadline manager_deadline() { return peer::xcb_deadline_after(kManagerWait); }

}  // namespace

// The manager thread's own state: the connection and its window, the requestor used to query the
// clipboard's owner, the interned atoms and the values of the last save.
struct FakeClipboardManager::Impl {
  struct SavedTarget {
    xcb_atom_t target;
    std::string name;
    XcbTestValue value;
  };

  // x, window and deferred are declared before ask, so they already exist when ask is built with
  // them; ask's callback queues into deferred the events it receives while waiting for its own.
  explicit Impl(XcbConnection connection)
      : x(std::move(connection)),
        window(x.create_window()),
        ask(x, window, [this](XcbEvent event) { deferred.push_back(std::move(event)); }) {}

  // The next event: first those a save put aside while it waited for its own.
  XcbEvent next_event(int stop_fd) {
    if (!deferred.empty()) {
      XcbEvent event = std::move(deferred.front());
      deferred.pop_front();
      return event;
    }
    // No deadline: only a write to the stop pipe or a lost connection ends the wait, and run
    // treats the empty event as the end.
    return x.wait_event(XcbDeadline::max(), stop_fd);
  }

  // The targets a SAVE_TARGETS request asks to save: its property's list, or
  // else what the clipboard's TARGETS names, without the side-effect targets
  // and those that are no value.
  std::vector<xcb_atom_t> targets_to_save(const xcb_selection_request_event_t& request) {
    std::vector<xcb_atom_t> targets;
    // A None property means no list was given; a property that is not of type ATOM is ignored too,
    // and TARGETS is asked instead.
    if (request.property != XCB_ATOM_NONE) {
      auto listed = ask.property(request.requestor, request.property, false);
      if (listed && listed->type == XCB_ATOM_ATOM) targets = listed->atoms();
    }
    if (targets.empty()) {
      // A refusal of TARGETS leaves nothing to save; run then answers the owner None.
      const auto answered = ask.convert(atoms.targets, atoms.scratch);
      if (!answered || *answered == XCB_ATOM_NONE) return {};
      auto listed = ask.property(window, *answered, true);
      if (listed) targets = listed->atoms();
    }
    // not_saved holds TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS, DELETE, INSERT_PROPERTY and
    // INSERT_SELECTION, removed whichever source the list came from.
    std::erase_if(targets, [&](xcb_atom_t atom) {
      return std::ranges::find(atoms.not_saved, atom) != atoms.not_saved.end();
    });
    return targets;
  }

  // Converts `targets` with one MULTIPLE request; the values, or nothing when
  // the owner refused the MULTIPLE request or any of its targets.
  std::optional<std::vector<SavedTarget>> convert_all(const std::vector<xcb_atom_t>& targets) {
    std::vector<xcb_atom_t> pairs;
    // Each target is paired with a property named by its index, e.g. {UTF8_STRING, TEXT} gives
    // {UTF8_STRING, J4_FAKE_MANAGER_0, TEXT, J4_FAKE_MANAGER_1}.
    for (std::size_t i = 0; i < targets.size(); ++i) {
      pairs.push_back(targets[i]);
      pairs.push_back(ask.atom("J4_FAKE_MANAGER_" + std::to_string(i)));
    }
    ask.write_atoms(atoms.pairs, atoms.atom_pair, pairs);
    const auto answered = ask.convert(atoms.multiple, atoms.pairs);
    // The owner must answer into the pairs property itself; None or any other property fails the
    // whole save.
    if (!answered || *answered != atoms.pairs) return std::nullopt;
    const auto written = ask.property(window, atoms.pairs, true);
    // An owner refusing one pair of a MULTIPLE request replaces that pair's property with None in
    // the list, so any difference from what was sent marks a refusal.
    if (!written || written->type != atoms.atom_pair || written->atoms() != pairs) {
      return std::nullopt;  // a pair came back refused
    }
    std::vector<SavedTarget> saved;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      auto value = ask.property(window, pairs[2 * i + 1], true);
      // pairs[2 * i + 1] is target i's property; only 8-bit values are kept, since serve writes
      // them back with format 8.
      if (!value || value->format != 8) return std::nullopt;
      saved.push_back({targets[i], ask.name_of(targets[i]), std::move(*value)});
    }
    return saved;
  }

  bool take_clipboard() {
    // SetSelectionOwner has no reply, so the owner is read back to learn whether the selection was
    // really taken.
    xcb_set_selection_owner(x.get(), window, clipboard, XCB_CURRENT_TIME);
    const auto cookie = xcb_get_selection_owner(x.get(), clipboard);
    auto owner =
        x.wait_reply_as<xcb_get_selection_owner_reply_t>(cookie.sequence, manager_deadline());
    return owner && owner->owner == window;
  }

  // Answers a request for CLIPBOARD, which the manager owns after a save.
  void serve(const xcb_selection_request_event_t& request) {
    // A None property marks an obsolete requestor, whose answer goes into the property named by
    // the target.
    const xcb_atom_t into = request.property != XCB_ATOM_NONE ? request.property : request.target;
    // TARGETS lists itself plus every saved target; the side-effect targets were dropped before
    // saving.
    if (request.target == atoms.targets) {
      std::vector<xcb_atom_t> listed = {atoms.targets};
      for (const auto& s : saved) listed.push_back(s.target);
      xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, into, XCB_ATOM_ATOM,
                          32, static_cast<std::uint32_t>(listed.size()), listed.data());
      peer::send_selection_notify(x, request, into);
      return;
    }
    // A saved value goes back with the type and bytes the owner gave it.
    for (const auto& s : saved) {
      if (s.target != request.target) continue;
      xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, into, s.value.type, 8,
                          static_cast<std::uint32_t>(s.value.bytes.size()), s.value.bytes.data());
      peer::send_selection_notify(x, request, into);
      return;
    }
    // Any target that was not saved is refused.
    peer::send_selection_notify(x, request, XCB_ATOM_NONE);
  }

  struct Atoms {
    xcb_atom_t manager, save_targets, targets, multiple, atom_pair, utf8, pairs, scratch;
    // The targets targets_to_save drops from any list.
    std::vector<xcb_atom_t> not_saved;
  };

  XcbConnection x;
  xcb_window_t window;
  // Events ask set aside while waiting for its replies; next_event hands these out before reading
  // new ones.
  std::deque<XcbEvent> deferred;
  XcbTestRequestor ask;
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  Atoms atoms{};
  std::vector<SavedTarget> saved;
};

FakeClipboardManager::FakeClipboardManager(const std::string& display, ManagerAnswer answer)
    : display_(display), answer_(answer) {
  int fds[2];
  // The destructor writes to stop_write_ and next_event waits on stop_read_, which is how the
  // thread learns to stop.
  if (::pipe2(fds, O_CLOEXEC) != 0) setup_failed("creating a pipe");
  stop_read_.reset(fds[0]);
  stop_write_.reset(fds[1]);

  auto connection = XcbConnection::open(display_, manager_deadline());
  if (!connection) setup_failed("connecting the fake clipboard manager to " + display_);
  auto impl = std::make_unique<Impl>(std::move(*connection));
  Impl& m = *impl;
  constexpr std::array<std::string_view, 13> kNames = {
      "CLIPBOARD_MANAGER", "SAVE_TARGETS", "CLIPBOARD",   "TARGETS",
      "MULTIPLE",          "ATOM_PAIR",    "UTF8_STRING", "J4_FAKE_MANAGER_PAIRS",
      "J4_FAKE_MANAGER",   "TIMESTAMP",    "DELETE",      "INSERT_PROPERTY",
      "INSERT_SELECTION"};
  // Every name must come back interned; a shorter result aborts setup.
  const auto atoms = m.x.intern(kNames, false, manager_deadline());
  if (atoms.size() != kNames.size()) setup_failed("interning the clipboard manager's atoms");
  m.clipboard = atoms[2];
  // Indices follow kNames: Atoms takes manager, save_targets, targets, multiple, atom_pair, utf8,
  // pairs and scratch in field order, and not_saved gets TARGETS, MULTIPLE, TIMESTAMP,
  // SAVE_TARGETS, DELETE, INSERT_PROPERTY and INSERT_SELECTION.
  m.atoms = {atoms[0],
             atoms[1],
             atoms[3],
             atoms[4],
             atoms[5],
             atoms[6],
             atoms[7],
             atoms[8],
             {atoms[3], atoms[4], atoms[9], atoms[1], atoms[10], atoms[11], atoms[12]}};
  // Taken on the test's thread: the constructor returns with it held.
  xcb_set_selection_owner(m.x.get(), m.window, m.atoms.manager, XCB_CURRENT_TIME);
  const auto cookie = xcb_get_selection_owner(m.x.get(), m.atoms.manager);
  auto owner =
      m.x.wait_reply_as<xcb_get_selection_owner_reply_t>(cookie.sequence, manager_deadline());
  // The ownership is read back before the constructor returns, so a test that starts right after
  // construction finds the manager in place.
  if (!owner || owner->owner != m.window) setup_failed("taking CLIPBOARD_MANAGER in a test");

  // Impl moves into the thread, its only user from here. `this` is captured for answer_, mutex_
  // and the records, which the destructor's join keeps alive long enough.
  thread_ = std::thread([this, impl = std::move(impl)] { run(*impl); });
}

FakeClipboardManager::~FakeClipboardManager() {
  // Any single byte on the pipe wakes the thread's wait; join then waits for run to return.
  const char stop = 1;
  (void)::write(stop_write_.get(), &stop, 1);
  thread_.join();
}

void FakeClipboardManager::run(Impl& m) {
  for (;;) {
    auto event = m.next_event(stop_read_.get());
    if (!event) return;  // told to stop, or the display went away
    const auto type = peer::event_type(*event);
    if (type == XCB_SELECTION_CLEAR) {
      const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event.get());
      // Losing CLIPBOARD to another owner drops the saved values, so they are no longer served; a
      // clear of CLIPBOARD_MANAGER changes nothing.
      if (clear->selection == m.clipboard) m.saved.clear();  // another owner came
      continue;
    }
    if (type != XCB_SELECTION_REQUEST) continue;
    const auto request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
    if (request.selection == m.clipboard) {
      // The target is recorded before serving, so served() also lists targets that get refused.
      std::string target = m.ask.name_of(request.target);
      {
        std::lock_guard lock(mutex_);
        served_.push_back(std::move(target));
      }
      m.serve(request);
      continue;
    }
    // Any other selection, or any target but SAVE_TARGETS on CLIPBOARD_MANAGER, is refused.
    if (request.selection != m.atoms.manager || request.target != m.atoms.save_targets) {
      peer::send_selection_notify(m.x, request, XCB_ATOM_NONE);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // Counted before the answer mode is checked, so Refuses and Silent managers count requests
      // too.
      ++save_requests_;
    }
    // Silent sends no SelectionNotify at all and leaves the owner waiting.
    if (answer_ == ManagerAnswer::Silent) continue;
    std::optional<std::vector<Impl::SavedTarget>> saved;
    // For Refuses, saved stays empty and the request is answered None below, with nothing
    // converted.
    if (answer_ == ManagerAnswer::Saves) {
      const auto targets = m.targets_to_save(request);
      if (!targets.empty()) saved = m.convert_all(targets);
    }
    // CLIPBOARD is taken only after every conversion succeeded. If either step fails, the owner
    // gets None and the previous saved values stay.
    if (!saved || !m.take_clipboard()) {
      peer::send_selection_notify(m.x, request, XCB_ATOM_NONE);
      continue;
    }
    m.saved = std::move(*saved);
    {
      std::lock_guard lock(mutex_);
      // last_save_ reflects only the latest save, while saved_ keeps accumulating UTF8_STRING
      // values across saves.
      last_save_.clear();
      for (const auto& s : m.saved) {
        last_save_[s.name] = s.value.bytes;
        if (s.target == m.atoms.utf8) saved_.push_back(s.value.bytes);
      }
    }
    // Only once every value is in: the owner may quit on this answer.
    peer::send_selection_notify(m.x, request, request.property);
  }
}

std::vector<std::string> FakeClipboardManager::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

std::map<std::string, std::string> FakeClipboardManager::last_save() const {
  std::lock_guard lock(mutex_);
  return last_save_;
}

int FakeClipboardManager::save_requests() const {
  std::lock_guard lock(mutex_);
  return save_requests_;
}

std::vector<std::string> FakeClipboardManager::served() const {
  std::lock_guard lock(mutex_);
  return served_;
}

}  // namespace j4::testing
