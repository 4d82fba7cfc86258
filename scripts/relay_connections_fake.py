#!/usr/bin/env python3
"""A stand-in for the AI relay service's bridge endpoints, for
scripts/measure-relay-connections, that counts the TCP connections the bridge
opens and which call opened each.

Usage: relay_connections_fake.py idle|held|jobs PORT_FILE COUNT_FILE
  idle  every claim is answered at once with no job
  held  every claim is held 20 s (a long poll), then answered with no job
  jobs  every claim is answered at once with a job of a kind the bridge does
        not serve (so a failed result is posted at once)
Heartbeats get an interval of 15 s. It listens on 127.0.0.1 on a free port,
writes that port to PORT_FILE, and keeps its counts in COUNT_FILE, rewritten
after each request: "requests <path> <n>" and "opened-by <path> <n>" (the
connections whose first request went to that path).
"""

import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODE, PORT_FILE, COUNT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
HEARTBEAT = json.dumps({"heartbeatIntervalMs": 15000,
                        "bridge": {"bridgeId": "bridge-1", "name": "Bancada"}}).encode()
counts = {}
lock = threading.Lock()
job_number = [0]


def count(key):
    with lock:
        counts[key] = counts.get(key, 0) + 1
        with open(COUNT_FILE, "w") as out:
            for name, value in sorted(counts.items()):
                out.write(f"{name} {value}\n")


def claim_reply():
    if MODE == "held":
        time.sleep(20)
    if MODE != "jobs":
        return b'{"job":null}'
    with lock:
        job_number[0] += 1
        number = job_number[0]
    return json.dumps({"job": {"jobId": f"job-{number}", "kind": "rerank",
                               "request": {"modelId": "llama3:8b"}}}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.served = 0

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.path
        count(f"requests {path}")
        if self.served == 0:
            count(f"opened-by {path}")
        self.served += 1
        if path.endswith("/bridges/heartbeat") or path.endswith("/bridges/pair"):
            body = HEARTBEAT
        elif path.endswith("/jobs/claim"):
            body = claim_reply()
        else:
            body = b'{"ok":true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE, "w") as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
