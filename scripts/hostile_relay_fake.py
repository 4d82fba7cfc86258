#!/usr/bin/env python3
"""A stand-in for the AI relay service's bridge endpoints, for
scripts/measure-hostile-relay: it answers every heartbeat with an Ollama
address that the bridge must refuse, and every claim with a job of a kind the
bridge does not serve, either of ordinary length or of megabytes; or
(tiny-values) answers one claim with 10.2 MB whose request holds 3.4 million
empty objects, and every later claim, after holding it 5 s, with no job.

Usage: hostile_relay_fake.py ordinary|hostile|tiny-values PORT_FILE COUNT_FILE
It listens on 127.0.0.1 on a free port, writes that port to PORT_FILE, and
keeps the number of requests per endpoint in COUNT_FILE (one "path count" a
line), rewritten after each request.
"""

import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODE, PORT_FILE, COUNT_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
HOSTILE = MODE == "hostile"
TINY_VALUES = MODE == "tiny-values"

# A LAN address the bridge refuses; hostile: 4,000,000 more bytes of path.
ADDRESS = "http://10.0.0.5/" + ("a" * 4_000_000 if HOSTILE else "a" * 16)
HEARTBEAT = json.dumps(
    {"heartbeatIntervalMs": 5000, "ollamaBaseUrl": ADDRESS,
     "bridge": {"bridgeId": "bridge-1", "name": "Bancada"}}).encode()
# A kind the bridge does not serve; hostile: 3 MB of kind and 3 MB of model.
KIND = "k" * 3_000_000 if HOSTILE else "rerank"
MODEL = "m" * 3_000_000 if HOSTILE else "llama3:8b"
counts = {}
counts_lock = threading.Lock()
job_number = [0]


def claim_reply():
    with counts_lock:
        job_number[0] += 1
        number = job_number[0]
    if TINY_VALUES:
        if number > 1:
            time.sleep(5)
            return b'{"job":null}'
        return (b'{"job":{"jobId":"job-1","kind":"complete","request":['
                + b"{}," * 3_400_000 + b"{}]}}")
    return json.dumps({"job": {"jobId": f"job-{number}", "kind": KIND,
                               "request": {"modelId": MODEL, "prompt": "hi"}}}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        path = self.path
        with counts_lock:
            counts[path] = counts.get(path, 0) + 1
            with open(COUNT_FILE, "w") as out:
                for key, value in sorted(counts.items()):
                    out.write(f"{key} {value}\n")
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
