#!/usr/bin/python3
"""Stand-ins for scripts/measure-capture-flood, on the session bus of the
environment (or on loopback):

  notification_flood.py server READY_FILE
      A notification server that answers every Notify call at once with a new
      id and shows nothing; writes READY_FILE once it owns the name.
  notification_flood.py raise COUNT SIZE PREFIX
      Sends COUNT Notify calls without waiting between them, titled
      "PREFIX <n>" (n from 0), with an app name and a body of SIZE bytes
      (a plain "flood" and a short body when SIZE is 0); waits for every
      reply and prints how many were answered.
  notification_flood.py raise-oneway COUNT PREFIX
      Sends COUNT Notify calls flagged NO_REPLY_EXPECTED (as busctl
      --expect-reply=no and dbus-python's ignore_reply send them), titled
      "PREFIX <n>"; the server answers none. Prints COUNT once all went out.
  notification_flood.py stall PORT_FILE COUNT_FILE
      An HTTP server on 127.0.0.1 that accepts every connection, reads it and
      never answers; writes its port to PORT_FILE and the number of
      connections accepted so far to COUNT_FILE.
  notification_flood.py accept PORT_FILE COUNT_FILE [DELAY]
      An ingestion stand-in on 127.0.0.1 that answers every POST with 202
      {"accepted":1}, DELAY seconds (default 0) after it read it; writes its
      port to PORT_FILE and the number of requests read so far to COUNT_FILE.
  notification_flood.py hold-lock DATABASE SECONDS READY_FILE
      An outside writer: takes the write lock of the SQLite file (BEGIN
      IMMEDIATE), writes READY_FILE, holds the lock SECONDS, then lets go.
"""

import socket
import sqlite3
import sys
import threading
import time

from gi.repository import Gio, GLib

import http_stand_in

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def serve(ready_file):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    last = [0]

    def on_call(_conn, _sender, _path, _iface, method, _params, invocation):
        if method == "Notify":
            last[0] += 1
            invocation.return_value(GLib.Variant("(u)", (last[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("flood", "j4", "1", "1.2")))
        else:
            invocation.return_value(None)

    bus.register_object(PATH, info, on_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        with open(ready_file, "w") as ready:
            ready.write("ready\n")

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.REPLACE, acquired,
                                   lambda *_: loop.quit())
    loop.run()


def raise_flood(count, size, prefix):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    app = "a" * size if size else "flood"
    body = "b" * size if size else "corpo"
    loop = GLib.MainLoop()
    left = [count]
    answered = [0]

    def done(conn, result, _data):
        try:
            conn.call_finish(result)
            answered[0] += 1
        except GLib.Error:
            pass
        left[0] -= 1
        if left[0] == 0:
            loop.quit()

    for n in range(count):
        params = GLib.Variant("(susssasa{sv}i)",
                              (app, 0, "", f"{prefix} {n}", body, [], {}, -1))
        bus.call(NAME, PATH, NAME, "Notify", params, GLib.VariantType("(u)"),
                 Gio.DBusCallFlags.NONE, 60000, None, done, None)
    if count:
        loop.run()
    print(answered[0])


def raise_oneway(count, prefix):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for n in range(count):
        message = Gio.DBusMessage.new_method_call(NAME, PATH, NAME, "Notify")
        message.set_body(GLib.Variant("(susssasa{sv}i)",
                                      ("flood", 0, "", f"{prefix} {n}", "corpo", [], {}, -1)))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
    bus.flush_sync(None)
    print(count)


def accept(port_file, count_file, delay):
    lock = threading.Lock()
    seen = [0]

    class Ingest(http_stand_in.Handler):
        def do_POST(self):
            self.read_body()
            with lock:
                seen[0] += 1
                with open(count_file, "w") as out:
                    out.write(f"{seen[0]}\n")
            time.sleep(delay)
            self.reply(202, b'{"accepted":1}')

    with open(count_file, "w") as out:
        out.write("0\n")
    http_stand_in.serve(Ingest, port_file)


def hold_lock(database, seconds, ready_file):
    connection = sqlite3.connect(database, isolation_level=None, timeout=30)
    connection.execute("BEGIN IMMEDIATE")
    with open(ready_file, "w") as ready:
        ready.write("locked\n")
    time.sleep(seconds)
    connection.execute("ROLLBACK")
    connection.close()


def stall(port_file, count_file):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    held = []
    with open(port_file, "w") as out:
        out.write(f"{server.getsockname()[1]}\n")

    def drain(conn):
        try:
            while conn.recv(65536):
                pass
        except OSError:
            pass

    while True:
        conn, _ = server.accept()
        held.append(conn)
        threading.Thread(target=drain, args=(conn,), daemon=True).start()
        with open(count_file, "w") as out:
            out.write(f"{len(held)}\n")


def main():
    mode = sys.argv[1]
    if mode == "server":
        serve(sys.argv[2])
    elif mode == "raise":
        raise_flood(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif mode == "raise-oneway":
        raise_oneway(int(sys.argv[2]), sys.argv[3])
    elif mode == "stall":
        stall(sys.argv[2], sys.argv[3])
    elif mode == "accept":
        accept(sys.argv[2], sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 0.0)
    elif mode == "hold-lock":
        hold_lock(sys.argv[2], float(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
