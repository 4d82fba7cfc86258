#!/usr/bin/env python3
"""A stand-in for the AI relay service's bridge endpoints, for
scripts/measure-hostile-relay and scripts/measure-relay-connections.

Usage: relay_fake.py MODE PORT_FILE COUNT_FILE
  ordinary     heartbeats propose a LAN Ollama address the bridge must refuse;
               every claim gets a job of a kind the bridge does not serve
  hostile      the same with megabytes: 4,000,000 more bytes of address, and
               3 MB of kind and 3 MB of model in every job
  tiny-values  one claim is answered with 10.2 MB whose request holds 3.4
               million empty objects; every later claim, after 5 s, with no job
  idle         every claim is answered at once with no job
  held         every claim is held 20 s (a long poll), then answered with no job
  jobs         every claim is answered at once with a job of a kind the bridge
               does not serve (so a failed result is posted at once)
The first three answer heartbeats with an interval of 5 s, the others with
15 s and no Ollama address. It listens on 127.0.0.1 on a free port, writes that
port to PORT_FILE, and keeps its counts in COUNT_FILE, rewritten after each
request: "requests <path> <n>" and "opened-by <path> <n>" (the connections
whose first request went to that path).
"""

import json
import sys
import threading
import time

import http_stand_in

MODE, PORT_FILE, COUNT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
MODES = ("ordinary", "hostile", "tiny-values", "idle", "held", "jobs")
if MODE not in MODES:
    sys.exit(f"relay_fake.py: unknown mode {MODE!r}; one of {', '.join(MODES)}")
HOSTILE = MODE == "hostile"
PROPOSES_ADDRESS = MODE in ("ordinary", "hostile", "tiny-values")

if PROPOSES_ADDRESS:
    # A LAN address the bridge refuses; hostile: 4,000,000 more bytes of path.
    ADDRESS = "http://10.0.0.5/" + ("a" * 4_000_000 if HOSTILE else "a" * 16)
    HEARTBEAT = {"heartbeatIntervalMs": 5000, "ollamaBaseUrl": ADDRESS}
else:
    HEARTBEAT = {"heartbeatIntervalMs": 15000}
HEARTBEAT["bridge"] = {"bridgeId": "bridge-1", "name": "Bancada"}
HEARTBEAT = json.dumps(HEARTBEAT).encode()
# A kind the bridge does not serve; hostile: 3 MB of kind and 3 MB of model.
KIND = "k" * 3_000_000 if HOSTILE else "rerank"
MODEL = "m" * 3_000_000 if HOSTILE else "llama3:8b"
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
    with lock:
        job_number[0] += 1
        number = job_number[0]
    if MODE == "tiny-values":
        if number > 1:
            time.sleep(5)
            return b'{"job":null}'
        return (b'{"job":{"jobId":"job-1","kind":"complete","request":['
                + b"{}," * 3_400_000 + b"{}]}}")
    if MODE == "held":
        time.sleep(20)
    if MODE in ("idle", "held"):
        return b'{"job":null}'
    return json.dumps({"job": {"jobId": f"job-{number}", "kind": KIND,
                               "request": {"modelId": MODEL, "prompt": "hi"}}}).encode()


class Handler(http_stand_in.Handler):
    def setup(self):
        super().setup()
        self.served = 0

    def do_POST(self):
        self.read_body()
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
        self.reply(200, body)


http_stand_in.serve(Handler, PORT_FILE)
