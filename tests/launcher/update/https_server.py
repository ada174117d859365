#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the update tests.

Serves the files of --root under /files/, plus a few routes that misbehave on
purpose: /redirect/N (a chain of N https redirects), /to-http (a redirect to a
plain http address), /user-agent (echoes the request's headers) and /stall
(promises a body and then sends nothing). Binds a free port and prints it on
standard output. Stops when its standard input closes (the test ended or died)
or after --lifetime seconds, whichever comes first.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--lifetime", type=float, default=300.0)
    args = ap.parse_args()
    root = os.path.realpath(args.root)
    stop = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, status, body=b"", headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            port = self.server.server_address[1]
            path = self.path.split("?", 1)[0]
            if path.startswith("/redirect/"):
                n = int(path[len("/redirect/"):])
                if n > 0:
                    self.reply(302, headers=[("Location", f"https://127.0.0.1:{port}/redirect/{n - 1}")])
                else:
                    self.reply(200, b"arrived")
            elif path == "/to-http":
                self.reply(302, headers=[("Location", f"http://127.0.0.1:{port}/files/plain")])
            elif path == "/user-agent":
                text = "".join(f"{k}: {v}\n" for k, v in self.headers.items())
                self.reply(200, text.encode())
            elif path == "/stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x" * 10)
                self.wfile.flush()
                deadline = time.monotonic() + 30
                while not stop.is_set() and time.monotonic() < deadline:
                    time.sleep(0.1)
            elif path.startswith("/files/"):
                full = os.path.realpath(os.path.join(root, path[len("/files/"):]))
                if not full.startswith(root + os.sep) or not os.path.isfile(full):
                    self.reply(404, b"not found")
                    return
                with open(full, "rb") as f:
                    self.reply(200, f.read())
            else:
                self.reply(404, b"not found")

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # refused handshakes and dropped clients are what some tests want

    server = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    # The handshake happens in the handler thread, so a client that never
    # finishes it cannot hold up the accept loop.
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    def lifeline():
        sys.stdin.read()
        stop.set()

    threading.Thread(target=lifeline, daemon=True).start()
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    print(server.server_address[1], flush=True)
    stop.wait(args.lifetime)
    stop.set()
    server.shutdown()


if __name__ == "__main__":
    main()
