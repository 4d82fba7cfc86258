"""What the HTTP stand-ins of the measure scripts share (relay_fake.py,
dropping_ingest_fake.py, notification_flood.py): a handler that keeps its
connections alive and logs nothing, and a server on 127.0.0.1 on a free port
that it writes to a file for the script waiting on it.
"""

from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def reply(self, status, body):
        """Answers with `body` (bytes) as JSON."""
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(handler, port_file):
    """Serves `handler` on 127.0.0.1 on a free port, written to `port_file`."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(port_file, "w") as out:
        out.write(f"{server.server_address[1]}\n")
    server.serve_forever()
