#!/usr/bin/env python3
"""An ingestion service stand-in for scripts/measure-ingest-resend, over
http.server: it answers POSTs with 202 and keeps their connections alive,
except the POSTs whose numbers (from 1, in arrival order) are given: each of
those it reads whole and then closes its connection without a byte of reply.

Usage: dropping_ingest_fake.py PORT_FILE LOG_FILE [NUMBER...]   (default: 2)
It listens on 127.0.0.1 on a free port and writes that port to PORT_FILE;
LOG_FILE gets one line per POST read ("<n> <connection> <seconds> <title>":
its number, its connection's number, the seconds since the start, and the
title from the JSON body) and per connection accepted ("connection <n>").
"""

import json
import sys
import threading
import time

import http_stand_in

PORT_FILE, LOG_FILE = sys.argv[1], sys.argv[2]
DROPPED = {int(n) for n in sys.argv[3:]} or {2}
lock = threading.Lock()
posts = [0]
connections = [0]
start = time.monotonic()


def log(line):
    with lock, open(LOG_FILE, "a") as out:
        out.write(line + "\n")


def title_of(body):
    try:
        return json.loads(body)["notifications"][0]["title"]
    except (ValueError, KeyError, IndexError, TypeError):
        return "?"


class Handler(http_stand_in.Handler):
    def setup(self):
        super().setup()
        with lock:
            connections[0] += 1
            self.connection_number = connections[0]
        log(f"connection {self.connection_number}")

    def do_POST(self):
        body = self.read_body()
        with lock:
            posts[0] += 1
            number = posts[0]
        log(f"{number} {self.connection_number} {time.monotonic() - start:.2f} {title_of(body)}")
        if number in DROPPED:
            self.close_connection = True  # no reply at all
            return
        self.reply(202, b'{"ok":true}')


http_stand_in.serve(Handler, PORT_FILE)
