#pragma once
// Reads the messages the session-bus monitor observes into BusEvents. The
// messages come from any client on the bus: everything is checked (message
// type, interface, member, body signature) and anything else is ignored.

#include <optional>

#include "capture/notification_bus_events.hpp"

typedef struct _GDBusMessage GDBusMessage;

namespace j4::capture {

// The event `message` carries, or nothing when it is none of ours or is
// malformed; every text in it is cut by captured_text (a body after its
// markup was read):
// - a Notify call "(susssasa{sv}i)" with a sender: Notify (the body read as
//   notification markup, see notification_markup.hpp; the stack tag from the
//   hints "x-dunst-stack-tag", "x-canonical-private-synchronous",
//   "private-synchronous" or "synchronous", the first that is a non-empty
//   string; whether the call's flags ask for no reply);
// - a CloseNotification call "(u)": CloseCall;
// - a method return or error with a destination: Reply (the id only for a
//   return of "(u)");
// - a NotificationClosed signal "(uu)" with a sender: Closed;
// - an AddNotification call "(ssa{sv})" / RemoveNotification call "(ss)" of
//   org.gtk.Notifications: GtkAdd / GtkRemove (title and body: the "title" and
//   "body" strings of the dictionary, empty when absent);
// - the bus's NameOwnerChanged "(sss)" for one of the two server names.
std::optional<BusEvent> read_bus_event(GDBusMessage* message);

}  // namespace j4::capture
