/*
 * Acts as a test CLIPBOARD owner. The constructor sets up on the caller's thread: a stop pipe, an
 * X connection, the interned atoms, a window, and ownership of CLIPBOARD, checked by a round trip.
 * It then moves Impl into a thread running run. That loop serves SelectionRequest events and feeds
 * INCR pieces when PropertyNotify reports deletions. Only requested_ is shared with callers, under
 * mutex_. The destructor writes to the pipe, which makes the loop return, then joins.
 */
#include "testing/xcb_test_owner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "peer/xcb_connection.hpp"
#include "testing/setup_failure.hpp"

namespace j4::testing {
namespace {

using peer::XcbConnection;

// Bounds each round trip made while setting up.
constexpr std::chrono::seconds kOwnerSetupWait{30};

xcb_atom_t intern_one(XcbConnection& x, std::string_view name) {
  const std::array<std::string_view, 1> names = {name};
  const auto atoms = x.intern(names, false, peer::xcb_deadline_after(kOwnerSetupWait));
  // A reply with the wrong count or an atom of None ends the test program through setup_failed.
  if (atoms.size() != 1 || atoms[0] == XCB_ATOM_NONE) setup_failed("interning an X atom");
  return atoms[0];
}

}  // namespace

struct XcbTestOwner::Impl {
  explicit Impl(XcbConnection connection) : x(std::move(connection)) {}

  // Pairs a target's interned name and type atoms with its option entry; target points into
  // options_.targets, which must not change while the thread runs.
  struct Offer {
    xcb_atom_t atom;
    xcb_atom_t type;
    const OfferedTarget* target;
  };
  // An INCR transfer under way: the next piece goes when the requestor has
  // deleted the previous one.
  struct Transfer {
    // An INCR transfer is matched by requestor window and property.
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::string data;
    // How many bytes of data have been written so far.
    std::size_t offset = 0;
  };

  XcbConnection x;
  xcb_window_t window = XCB_WINDOW_NONE;
  // CLIPBOARD, TARGETS and INCR are interned once, before the thread starts.
  xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, incr = XCB_ATOM_NONE;
  std::vector<Offer> offers;
  // Touched only by the serving thread.
  std::vector<Transfer> transfers;
};

XcbTestOwner::XcbTestOwner(const std::string& display, XcbTestOwnerOptions options)
    : options_(std::move(options)) {
  int fds[2];
  // The read end goes to wait_event in run, so a byte written here wakes the loop.
  if (::pipe2(fds, O_CLOEXEC) != 0) setup_failed("creating a pipe");
  stop_read_.reset(fds[0]);
  stop_write_.reset(fds[1]);

  auto connection = XcbConnection::open(display, peer::xcb_deadline_after(kOwnerSetupWait));
  if (!connection) setup_failed("connecting the test clipboard owner to " + display);
  auto impl = std::make_unique<Impl>(std::move(*connection));
  XcbConnection& x = impl->x;
  impl->clipboard = intern_one(x, "CLIPBOARD");
  impl->targets = intern_one(x, "TARGETS");
  impl->incr = intern_one(x, "INCR");
  for (const auto& target : options_.targets) {
    // &target stays valid because options_ lives as long as this object.
    impl->offers.push_back({intern_one(x, target.name), intern_one(x, target.type), &target});
  }
  impl->window = x.create_window();
  // Setting the owner has no reply, so ownership is confirmed by asking for the owner and
  // comparing it with the window.
  xcb_set_selection_owner(x.get(), impl->window, impl->clipboard, XCB_CURRENT_TIME);
  const auto cookie = xcb_get_selection_owner(x.get(), impl->clipboard);
  auto owner = x.wait_reply_as<xcb_get_selection_owner_reply_t>(
      cookie.sequence, peer::xcb_deadline_after(kOwnerSetupWait));
  if (!owner || owner->owner != impl->window) setup_failed("taking the clipboard in a test");

  // The thread owns impl, and with it the connection; this is captured only for options_, the
  // requested list and the stop pipe.
  thread_ = std::thread([this, impl = std::move(impl)] { run(*impl); });
}

XcbTestOwner::~XcbTestOwner() {
  const char stop = 1;
  (void)::write(stop_write_.get(), &stop, 1);
  thread_.join();
}

std::vector<std::string> XcbTestOwner::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void XcbTestOwner::run(Impl& impl) {
  XcbConnection& x = impl.x;
  auto write_value = [&](xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                         std::string_view bytes) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
  };
  auto serve = [&](const xcb_selection_request_event_t& request) {
    // A request with property None is answered in the property named after the target.
    const xcb_atom_t property =
        request.property != XCB_ATOM_NONE ? request.property : request.target;
    const Impl::Offer* offer = nullptr;
    // When one target is offered twice, the last offer wins.
    for (const auto& o : impl.offers) {
      if (o.atom == request.target) offer = &o;
    }
    // Recorded before any withholding, so requested() also lists withheld, refused and unoffered
    // requests.
    const std::string name = request.target == impl.targets ? "TARGETS"
                             : offer != nullptr             ? offer->target->name
                                                            : "(unoffered)";
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(name);
    }
    // A withheld target gets no SelectionNotify at all; the requestor can only time out.
    if (options_.withheld.contains(name)) return;
    // With answer_targets false, TARGETS falls through and, unless an offer uses that name, is
    // refused below with None.
    if (request.target == impl.targets && options_.answer_targets) {
      // TARGETS always comes first; unlisted offers are left out but still served when asked for.
      std::vector<xcb_atom_t> listed = {impl.targets};
      for (const auto& o : impl.offers) {
        if (!options_.unlisted.contains(o.target->name)) listed.push_back(o.atom);
      }
      xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, property,
                          XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(listed.size()),
                          listed.data());
      peer::send_selection_notify(x, request, property);
      return;
    }
    if (offer == nullptr) {
      peer::send_selection_notify(x, request, XCB_ATOM_NONE);
      return;
    }
    const std::string& bytes = offer->target->bytes;
    // INCR only when the chunk size is set and the value is strictly longer. Example: chunk 4
    // sends 10 bytes by INCR, while 4 bytes go directly.
    if (options_.incr_chunk > 0 && bytes.size() > options_.incr_chunk) {
      const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
      const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      // Selects PropertyNotify on the requestor's window, so its deletions reach this connection
      // and drive next_piece.
      xcb_change_window_attributes(x.get(), request.requestor, XCB_CW_EVENT_MASK, &events);
      // The INCR property carries the total size as a single 32-bit item.
      xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, request.requestor, property, impl.incr,
                          32, 1, &size);
      impl.transfers.push_back({request.requestor, property, offer->type, bytes});
    } else {
      write_value(request.requestor, property, offer->type, bytes);
    }
    // Sent for direct values and INCR starts alike; the pieces follow only after the requestor
    // deletes the property.
    peer::send_selection_notify(x, request, property);
  };
  auto next_piece = [&](const xcb_property_notify_event_t& notify) {
    // The requestor's deletions advance a transfer; new-value notifications, including those from
    // this owner's own writes, are ignored.
    if (notify.state != XCB_PROPERTY_DELETE) return;
    for (auto it = impl.transfers.begin(); it != impl.transfers.end(); ++it) {
      if (it->requestor != notify.window || it->property != notify.atom) continue;
      // Example: 10 bytes with chunk 4 give pieces of 4, 4 and 2, then an empty one once offset
      // reaches 10.
      const std::string_view piece =
          std::string_view(it->data).substr(it->offset, options_.incr_chunk);
      write_value(it->requestor, it->property, it->type, piece);
      it->offset += piece.size();
      xcb_flush(x.get());
      // Returning right after the erase keeps the invalidated iterator from being used.
      if (piece.empty()) impl.transfers.erase(it);  // the empty piece ends it
      return;
    }
  };

  for (;;) {
    // With no deadline, only an event, the stop pipe or a lost display ends the wait.
    auto event = x.wait_event(peer::XcbDeadline::max(), stop_read_.get());
    if (!event) return;  // told to stop, or the display went away
    switch (peer::event_type(*event)) {
      case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
        break;
      case XCB_PROPERTY_NOTIFY:
        next_piece(*reinterpret_cast<const xcb_property_notify_event_t*>(event.get()));
        break;
      default:
        break;
    }
  }
}

}  // namespace j4::testing
