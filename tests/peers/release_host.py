#!/usr/bin/python3
"""A local stand-in for the hosts that serve the Codex CLI release archive, over HTTPS on loopback.

  release_host.py --port 0 --cert-dir DIR --root DIR [--ready-file FILE]

Any GET whose last path segment names a file in the root folder answers 200 with that file;
every other path answers 404. Once listening, the chosen port is written to FILE. The host ends
when its parent process goes away. It binds 127.0.0.1 and answers to the names "localhost" and
"127.0.0.1" (the test certificate's two names), so tests have two distinct hosts to redirect
between.

Control API (JSON bodies), under /_control/:
  GET  health
  POST rules   [{"path", "status"?, "location"?, "delay_ms"?, "body"?, "stall_ms"?, "drip_ms"?},
               ...] answers for exact paths that come before the files: a status with an
               optional Location header (a redirect) or body, after an optional wait; without a
               status the file is served, pausing "stall_ms" after half of it, or sent in 1 KiB
               pieces "drip_ms" apart
  DELETE rules
  GET  log     the requests received (not control ones): {"host", "path"} in order
  DELETE log
"""

import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

CHUNK = 1 << 20
DRIP = 1 << 10


class Host:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.rules = {}
        self.log = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_plain(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        return json.loads(raw) if raw else None

    def control(self, name):
        host = self.server.host
        if name == "health":
            return self.send_plain(200, b"{}")
        if name == "rules" and self.command == "POST":
            rules = self.read_json() or []
            with host.lock:
                for rule in rules:
                    host.rules[rule["path"]] = rule
            return self.send_plain(200, b"{}")
        if name == "rules" and self.command == "DELETE":
            with host.lock:
                host.rules.clear()
            return self.send_plain(200, b"{}")
        if name == "log" and self.command == "GET":
            with host.lock:
                body = json.dumps(host.log).encode()
            return self.send_plain(200, body, [("Content-Type", "application/json")])
        if name == "log" and self.command == "DELETE":
            with host.lock:
                host.log.clear()
            return self.send_plain(200, b"{}")
        return self.send_plain(404)

    def serve(self):
        path = self.path
        if path.startswith("/_control/"):
            return self.control(path[len("/_control/"):])
        host = self.server.host
        with host.lock:
            host.log.append({"host": self.headers.get("Host", ""), "path": path})
            rule = host.rules.get(path)
        if rule is not None:
            time.sleep(rule.get("delay_ms", 0) / 1000.0)
            if "status" in rule:
                headers = [("Location", rule["location"])] if "location" in rule else []
                return self.send_plain(rule["status"], rule.get("body", "").encode(), headers)
        name = urllib.parse.unquote(urllib.parse.urlsplit(path).path.rsplit("/", 1)[-1])
        file = os.path.join(host.root, name)
        if not name or name.startswith(".") or not os.path.isfile(file):
            return self.send_plain(404, b"not found")
        size = os.path.getsize(file)
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        rule = rule or {}
        with open(file, "rb") as f:
            if "stall_ms" in rule:
                self.wfile.write(f.read(size // 2))
                self.wfile.flush()
                time.sleep(rule["stall_ms"] / 1000.0)
            piece = DRIP if "drip_ms" in rule else CHUNK
            while True:
                chunk = f.read(piece)
                if not chunk:
                    break
                self.wfile.write(chunk)
                if "drip_ms" in rule:
                    self.wfile.flush()
                    time.sleep(rule["drip_ms"] / 1000.0)

    def do_GET(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_DELETE(self):
        self.serve()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, host):
        self.context = context
        self.host = host
        super().__init__(address, Handler)

    def server_bind(self):
        # No look-up of the host's own name: there may be no resolver in the test namespace.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "localhost", self.server_address[1]

    def finish_request(self, request, client_address):
        request.settimeout(60)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def watch_parent():
    parent = os.getppid()
    while True:
        time.sleep(0.5)
        if os.getppid() != parent:
            os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--ready-file")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(args.cert_dir, "cert.pem"),
                            os.path.join(args.cert_dir, "key.pem"))
    context.set_alpn_protocols(["http/1.1"])

    server = Server(("127.0.0.1", args.port), context, Host(os.path.abspath(args.root)))
    port = server.server_address[1]
    threading.Thread(target=watch_parent, daemon=True).start()
    if args.ready_file:
        temp = args.ready_file + ".tmp"
        with open(temp, "w") as f:
            f.write("%d\n" % port)
        os.replace(temp, args.ready_file)
    sys.stderr.write("release host: listening on 127.0.0.1:%d\n" % port)
    sys.stderr.flush()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
