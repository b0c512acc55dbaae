#!/usr/bin/python3
"""A fake Zorvel Tamsel gateway for tests: the portal and the model API over HTTPS on loopback.

  gateway.py --port 0 --cert-dir DIR --ready-file FILE [--accept-key KEY] [--origin URL]
             [--checkout-host HOST] [--other-host HOST]

DIR holds cert.pem and key.pem (scripts/gateway-ca makes them). Once listening, the chosen
port is written to FILE. The gateway ends when its parent process goes away.

Served to the system under test:
  /account.html, /account   the portal page: links to another host, to a checkout host and
                            with target=_blank, a redirect away, test sign-in and sign-out
  /help.html                another portal page on the same origin
  /test-sign-in             GET ?user=NAME or a POSTed form: sets the session cookie (30 days)
  /test-sign-out            ends the session
  /redirect-away            a redirect to another host
  /portal-api/account, /portal-api/tokens (GET, POST), /portal-api/tokens/ID/key (POST)
  /v1/models                the models a key may use; with ?client_version= the CLI's catalog
  /v1/responses             scripted server-sent events

Control API (loopback only, JSON bodies), under /_control/:
  GET  health
  POST reset                       everything back to the start
  POST user      {"user": NAME|null}
                 every open session now belongs to NAME (another user signed in); null ends
                 every session (signed out). The user of the last sign-in, or NAME, is the
                 "current user": the default of the test sign-in and of the account controls.
  POST session   {"user": NAME}    a new session; answers {"cookie": "name=value"}
  POST account   {"user"?, "balance_cny_minor"?, "tokens"?, "api_base"?}
                 an account's balance, its token rows (name, status, id, key) and the
                 "api_base" it reports (default: origin + "/v1")
  POST keys      {"keys": [...]}   more bearer keys that /v1 accepts (enabled tokens' keys
                                   are always accepted)
  POST models    {"models": [...], "size": N|null}
                 the model list of /v1/models, its body padded to exactly N bytes
  POST catalog   {"models": [...]} the catalog entries of /v1/models?client_version=
  GET|POST|DELETE responses        the queue of response scripts (see gateway_stream.py):
                 POST a script, a list of them or {"scripts": [...]}; {"default": script}
                 sets the answer used when the queue is empty
  POST delays    {"PATH": ms, ...} a wait before answering PATH (0 removes it)
  POST|DELETE override
                 {"path", "method"?, "status", "body"?, "content_type"?, "headers"?,
                  "times"? (1; null for ever), "delay_ms"?}: canned answers that come first
  GET|DELETE log the requests received (not control ones): method, path, headers, body, json
"""

import argparse
import gzip
import http.server
import json
import os
import secrets
import socket
import socketserver
import ssl
import sys
import threading
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gateway_portal  # noqa: E402
import gateway_stream  # noqa: E402

BUILTIN_MODELS = ["gpt-6.2-astra", "gpt-6-astra", "gpt-6.2-sol", "gpt-6.1-sol", "gpt-6-sol",
                  "gpt-5.6-sol", "gpt-6-luna"]
COOKIE = "zt_portal_session"
SESSION_SECONDS = 30 * 24 * 3600
MAX_BODY = 32 * 1024 * 1024
MAX_LOG = 5000


class Abort(Exception):
    """Ends the connection at once, without a proper end of the body."""


class Gateway:
    """Everything the gateway knows; every access holds the lock."""

    def __init__(self, origin, checkout_host, other_host, keys=()):
        self.lock = threading.RLock()
        self.start_keys = set(keys)
        self.origin = origin
        self.checkout_host = checkout_host
        self.other_host = other_host
        self.reset()

    def reset(self):
        with self.lock:
            self.default_user = "tester"
            self.sessions = {}
            self.accounts = {}
            self.extra_keys = set(self.start_keys)
            self.models = list(BUILTIN_MODELS)
            self.models_size = None
            self.catalog = []
            self.scripts = []
            self.default_script = {"text": "ok"}
            self.delays = {}
            self.overrides = []
            self.log = []
            self.seq = 0
            self.next_token_id = 1

    def account(self, user):
        with self.lock:
            if user not in self.accounts:
                self.accounts[user] = {"balance_cny_minor": 123456, "tokens": [],
                                       "api_base": None}
            return self.accounts[user]

    def session_user(self, cookie_header):
        if not cookie_header:
            return None
        for part in cookie_header.split(";"):
            name, _, value = part.strip().partition("=")
            if name == COOKIE:
                with self.lock:
                    user = self.sessions.get(value)
                if user is not None:
                    return user
        return None

    def new_session(self, user):
        value = secrets.token_urlsafe(24)
        with self.lock:
            self.sessions[value] = user
        return value

    def key_allowed(self, key):
        if not key:
            return False
        with self.lock:
            if key in self.extra_keys:
                return True
            return any(t.get("key") == key and t.get("status") == 1
                       for a in self.accounts.values() for t in a["tokens"])

    def new_token(self, user, name):
        with self.lock:
            token_id = self.next_token_id
            self.next_token_id += 1
            row = {"id": token_id, "name": name, "status": 1,
                   "key": "zt-" + secrets.token_urlsafe(24)}
            self.account(user)["tokens"].append(row)
            return row

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.log.append(entry)
            del self.log[:-MAX_LOG]

    def take_override(self, method, path):
        with self.lock:
            for rule in self.overrides:
                if rule.get("path") == path and rule.get("method", method).upper() == method:
                    times = rule.get("times", 1)
                    if times is not None:
                        rule["times"] = times - 1
                        if rule["times"] <= 0:
                            self.overrides.remove(rule)
                    return dict(rule)
        return None

    def take_script(self):
        with self.lock:
            if self.scripts:
                return self.scripts.pop(0)
            return dict(self.default_script)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZorvelTamselTestGateway/1"
    timeout = 120

    # The request line and headers of odd clients are answered by the base class; everything
    # after that comes here, and nothing that goes wrong may end the server.
    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = do_GET

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("gateway: %s\n" % (fmt % args))

    @property
    def gw(self):
        return self.server.gateway

    def dispatch(self):
        self.sent_head = False
        try:
            url = urllib.parse.urlsplit(self.path)
            self.url_path = url.path
            self.query = urllib.parse.parse_qs(url.query)
            self.body = self.read_body()
            if self.body is None:
                return
            if self.url_path.startswith("/_control/"):
                self.control(self.url_path[len("/_control/"):])
                return
            self.record()
            with self.gw.lock:
                delay = self.gw.delays.get(self.url_path, 0)
            if delay:
                time.sleep(delay / 1000.0)
            rule = self.gw.take_override(self.command, self.url_path)
            if rule is not None:
                self.canned(rule)
                return
            self.route()
        except Abort:
            self.close_connection = True
            self.server.abort(self.connection)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True
        except Exception:
            traceback.print_exc()
            self.close_connection = True
            if not self.sent_head:
                try:
                    self.send_json(500, {"error": {"message": "gateway fault"}})
                except OSError:
                    pass

    # ----- reading and answering -------------------------------------------------------------

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = bytearray()
            while True:
                line = self.rfile.readline(1024)
                try:
                    size = int(line.split(b";")[0].strip() or b"x", 16)
                except ValueError:
                    return self.refuse(400, "bad chunk")
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                if len(data) + size > MAX_BODY:
                    return self.refuse(413, "body too large")
                data += self.rfile.read(size)
                self.rfile.readline(16)
            data = bytes(data)
        else:
            length = self.headers.get("Content-Length", "0").strip() or "0"
            if not length.isdigit():
                return self.refuse(400, "bad Content-Length")
            if int(length) > MAX_BODY:
                return self.refuse(413, "body too large")
            data = self.rfile.read(int(length)) if int(length) else b""
        if self.headers.get("Content-Encoding", "").lower() == "gzip":
            try:
                data = gzip.decompress(data)
            except (OSError, EOFError):
                pass
        return data

    def refuse(self, status, message):
        self.close_connection = True
        self.send_json(status, gateway_stream.error_body(status, message))
        return None

    def json_body(self):
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value

    def record(self):
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = headers[key] + ", " + value if key in headers else value
        self.gw.record({
            "time": time.time(), "method": self.command, "path": self.path,
            "headers": headers, "body": self.body.decode("utf-8", "replace"),
            "json": self.json_body()})

    def send_head(self, status, content_type, length=None, headers=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            if isinstance(value, list):
                for one in value:
                    self.send_header(str(name), str(one))
            else:
                self.send_header(str(name), str(value))
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.sent_head = True

    def send_bytes(self, status, content_type, data, headers=None):
        self.send_head(status, content_type, len(data), headers)
        if self.command != "HEAD":
            self.wfile.write(data)
        self.wfile.flush()

    def send_json(self, status, value, headers=None):
        data = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        self.send_bytes(status, "application/json", data, headers)

    def send_text_body(self, status, body, content_type, headers=None):
        if isinstance(body, str):
            self.send_bytes(status, content_type or "text/plain; charset=utf-8",
                            body.encode("utf-8"), headers)
        else:
            data = json.dumps(body, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
            self.send_bytes(status, content_type or "application/json", data, headers)

    def redirect(self, status, location, headers=None):
        headers = dict(headers or {})
        headers["Location"] = location
        self.send_bytes(status, "text/plain; charset=utf-8", b"", headers)

    def write_chunk(self, data):
        if data:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

    def end_chunks(self):
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def canned(self, rule):
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        status = int(rule.get("status", 200))
        body = rule.get("body", "")
        self.send_text_body(status, body, rule.get("content_type"), rule.get("headers"))

    # ----- routes ----------------------------------------------------------------------------

    def route(self):
        path, method = self.url_path, self.command
        if path in ("/account", "/account.html") and method == "GET":
            return self.account_page()
        if path == "/help.html" and method == "GET":
            return self.send_bytes(200, "text/html; charset=utf-8",
                                   gateway_portal.HELP_PAGE.encode("utf-8"))
        if path == "/" and method == "GET":
            return self.redirect(302, "/account.html")
        if path == "/test-sign-in" and method in ("GET", "POST"):
            return self.sign_in()
        if path == "/test-sign-out" and method in ("GET", "POST"):
            return self.sign_out()
        if path == "/redirect-away" and method == "GET":
            return self.redirect(302, "https://%s/elsewhere" % self.gw.other_host)
        if path.startswith("/portal-api/"):
            return self.portal_api(path[len("/portal-api/"):], method)
        if path == "/v1/models" and method == "GET":
            return self.model_list()
        if path == "/v1/responses" and method == "POST":
            return self.stream_response()
        self.send_json(404, gateway_stream.error_body(404))

    def account_page(self):
        user = self.gw.session_user(self.headers.get("Cookie"))
        with self.gw.lock:
            balance = self.gw.account(user)["balance_cny_minor"] if user is not None else None
            page = gateway_portal.account_page(user, balance, self.gw.default_user,
                                               self.gw.other_host, self.gw.checkout_host)
        self.send_bytes(200, "text/html; charset=utf-8", page.encode("utf-8"))

    def form_value(self, name):
        values = self.query.get(name)
        if not values and self.command == "POST":
            form = urllib.parse.parse_qs(self.body.decode("utf-8", "replace"))
            values = form.get(name)
        return values[0] if values else None

    def local_next(self):
        # Only a path on this origin, so the sign-in cannot be used to send a browser away.
        target = self.form_value("next") or "/account.html"
        if not target.startswith("/") or target.startswith("//") or "\\" in target:
            target = "/account.html"
        return target

    def sign_in(self):
        with self.gw.lock:
            user = self.form_value("user") or self.gw.default_user
        if not user or len(user) > 128:
            return self.send_json(400, gateway_stream.error_body(400, "bad user name"))
        value = self.gw.new_session(user)
        with self.gw.lock:
            self.gw.default_user = user
        # A lasting cookie, as a real portal keeps its users signed in across browser restarts.
        cookie = "%s=%s; Path=/; Secure; HttpOnly; SameSite=Lax; Max-Age=%d" % (
            COOKIE, value, SESSION_SECONDS)
        self.redirect(303, self.local_next(), {"Set-Cookie": cookie})

    def sign_out(self):
        cookie = self.headers.get("Cookie") or ""
        with self.gw.lock:
            for part in cookie.split(";"):
                name, _, value = part.strip().partition("=")
                if name == COOKIE:
                    self.gw.sessions.pop(value, None)
        expired = "%s=; Path=/; Secure; HttpOnly; SameSite=Lax; Max-Age=0" % COOKIE
        self.redirect(303, self.local_next(), {"Set-Cookie": expired})

    def portal_api(self, rest, method):
        user = self.gw.session_user(self.headers.get("Cookie"))
        if user is None:
            return self.send_json(401, {"success": False, "message": "未登录"})
        gw = self.gw
        if rest == "account" and method == "GET":
            with gw.lock:
                account = gw.account(user)
                api_base = account["api_base"]
                answer = {"username": user,
                          "api_base": api_base if api_base is not None else gw.origin + "/v1",
                          "balance_cny_minor": account["balance_cny_minor"]}
            return self.send_json(200, answer)
        if rest == "tokens" and method == "GET":
            with gw.lock:
                items = [{k: v for k, v in row.items() if k != "key"}
                         for row in gw.account(user)["tokens"]]
            return self.send_json(200, {"items": items})
        if rest == "tokens" and method == "POST":
            body = self.json_body()
            name = body.get("name") if isinstance(body, dict) else None
            if not isinstance(name, str) or not name:
                return self.send_json(400, {"success": False, "message": "name required"})
            row = gw.new_token(user, name)
            return self.send_json(200, {"success": True, "id": row["id"]})
        parts = rest.split("/")
        if len(parts) == 3 and parts[0] == "tokens" and parts[2] == "key" and method == "POST":
            with gw.lock:
                row = next((r for r in gw.account(user)["tokens"]
                            if str(r.get("id")) == parts[1]), None)
                key = row.get("key") if row is not None else None
            if row is None:
                return self.send_json(404, {"success": False, "message": "no such token"})
            return self.send_json(200, {"key": key})
        self.send_json(404, {"success": False, "message": "not found"})

    def bearer(self):
        value = self.headers.get("Authorization") or ""
        return value[len("Bearer "):] if value.startswith("Bearer ") else None

    def model_list(self):
        if not self.gw.key_allowed(self.bearer()):
            return self.send_json(401, gateway_stream.error_body(401))
        with self.gw.lock:
            if "client_version" in self.query:
                return self.send_json(200, {"models": self.gw.catalog})
            models, size = list(self.gw.models), self.gw.models_size
        listing = {"object": "list",
                   "data": [{"id": m, "object": "model", "owned_by": "zorvel"} for m in models]}
        data = json.dumps(listing, separators=(",", ":")).encode("utf-8")
        if size is not None:
            listing["padding"] = ""
            bare = len(json.dumps(listing, separators=(",", ":")).encode("utf-8"))
            if size >= bare:
                listing["padding"] = " " * (size - bare)
                data = json.dumps(listing, separators=(",", ":")).encode("utf-8")
        self.send_bytes(200, "application/json", data)

    def stream_response(self):
        if not self.gw.key_allowed(self.bearer()):
            return self.send_json(401, gateway_stream.error_body(401))
        request = self.json_body()
        if not isinstance(request, dict):
            return self.send_json(400, gateway_stream.error_body(400, "body is not JSON"))
        script = self.gw.take_script()
        if script.get("delay_ms"):
            time.sleep(script["delay_ms"] / 1000.0)
        status = int(script.get("status", 200))
        headers = script.get("headers")
        if status != 200 or ("body" in script and "events" not in script):
            body = script.get("body")
            if body is None:
                body = gateway_stream.error_body(status, script.get("message"))
            return self.send_text_body(status, body, script.get("content_type"), headers)
        events = gateway_stream.stream_events(script, str(request.get("model", "")))
        cut, drop = script.get("cut_after"), script.get("drop_after")
        if isinstance(cut, int):
            events = events[:cut]
        elif isinstance(drop, int):
            events = events[:drop]
        self.send_head(200, script.get("content_type", "text/event-stream"), None, headers)
        pause = script.get("event_delay_ms", 0) / 1000.0
        names = script.get("event_names", True)
        for event in events:
            if pause:
                time.sleep(pause)
            self.write_chunk(gateway_stream.encode_event(event, names))
        if isinstance(drop, int):
            raise Abort()
        if script.get("hold_ms"):
            time.sleep(script["hold_ms"] / 1000.0)
        self.end_chunks()

    # ----- control ---------------------------------------------------------------------------

    def control(self, name):
        if not self.server.loopback(self.client_address):
            return self.send_json(403, {"error": "control is for loopback only"})
        body = self.json_body() if self.body else {}
        method, gw = self.command, self.gw
        if body is None or (not isinstance(body, dict) and name not in ("responses", "override")):
            return self.send_json(400, {"error": "body is not a JSON object"})
        with gw.lock:
            if name == "health" and method == "GET":
                return self.send_json(200, {"ok": True, "origin": gw.origin})
            if name == "reset" and method == "POST":
                gw.reset()
                return self.send_json(200, {"ok": True})
            if name == "user" and method == "POST":
                user = body.get("user")
                if user is None:
                    gw.sessions.clear()
                elif isinstance(user, str) and user:
                    gw.default_user = user
                    for value in gw.sessions:
                        gw.sessions[value] = user
                else:
                    return self.send_json(400, {"error": "user must be a name or null"})
                return self.send_json(200, {"ok": True})
            if name == "session" and method == "POST":
                user = body.get("user") or gw.default_user
                gw.default_user = user
                return self.send_json(200, {"cookie": COOKIE + "=" + gw.new_session(user)})
            if name == "account" and method == "POST":
                return self.control_account(body)
            if name == "keys" and method == "POST":
                gw.extra_keys.update(k for k in body.get("keys", []) if isinstance(k, str))
                return self.send_json(200, {"ok": True})
            if name == "models" and method == "POST":
                if isinstance(body.get("models"), list):
                    gw.models = [str(m) for m in body["models"]]
                gw.models_size = body.get("size") if isinstance(body.get("size"), int) else None
                return self.send_json(200, {"ok": True})
            if name == "catalog" and method == "POST":
                gw.catalog = body.get("models", []) if isinstance(body, dict) else []
                return self.send_json(200, {"ok": True})
            if name == "responses":
                return self.control_responses(body, method)
            if name == "delays" and method == "POST":
                for path, ms in body.items():
                    if isinstance(ms, (int, float)) and ms > 0:
                        gw.delays[path] = ms
                    else:
                        gw.delays.pop(path, None)
                return self.send_json(200, {"ok": True})
            if name == "override" and method == "POST":
                rules = body if isinstance(body, list) else [body]
                gw.overrides.extend(r for r in rules if isinstance(r, dict) and "path" in r)
                return self.send_json(200, {"ok": True})
            if name == "override" and method == "DELETE":
                gw.overrides.clear()
                return self.send_json(200, {"ok": True})
            if name == "log" and method == "GET":
                return self.send_json(200, {"requests": list(gw.log)})
            if name == "log" and method == "DELETE":
                gw.log.clear()
                return self.send_json(200, {"ok": True})
        self.send_json(404, {"error": "no such control"})

    def control_account(self, body):
        gw = self.gw
        user = body.get("user") or gw.default_user
        account = gw.account(user)
        if "balance_cny_minor" in body:
            account["balance_cny_minor"] = body["balance_cny_minor"]
        if "api_base" in body:
            account["api_base"] = body["api_base"]
        if isinstance(body.get("tokens"), list):
            rows = [dict(r) for r in body["tokens"] if isinstance(r, dict)]
            for row in rows:
                if "id" not in row:
                    row["id"] = gw.next_token_id
                if isinstance(row["id"], int):
                    gw.next_token_id = max(gw.next_token_id, row["id"] + 1)
                row.setdefault("status", 1)
                row.setdefault("key", "zt-" + secrets.token_urlsafe(24))
            account["tokens"] = rows
        return self.send_json(200, {"user": user, "account": account})

    def control_responses(self, body, method):
        gw = self.gw
        if method == "DELETE":
            gw.scripts.clear()
        elif method == "POST":
            if isinstance(body, dict) and isinstance(body.get("default"), dict):
                gw.default_script = body["default"]
            elif isinstance(body, dict) and isinstance(body.get("scripts"), list):
                gw.scripts.extend(s for s in body["scripts"] if isinstance(s, dict))
            elif isinstance(body, list):
                gw.scripts.extend(s for s in body if isinstance(s, dict))
            elif isinstance(body, dict):
                gw.scripts.append(body)
        return self.send_json(200, {"pending": len(gw.scripts)})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, gateway, verbose):
        self.context = context
        self.gateway = gateway
        self.verbose = verbose
        super().__init__(address, Handler)

    def server_bind(self):
        # The base class looks up the host's name, which can wait on a resolver that is not
        # there in a private network namespace.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "localhost", self.server_address[1]

    def finish_request(self, request, client_address):
        # The TLS handshake happens here, on the connection's own thread, so a client that
        # never finishes it holds up nobody else.
        request.settimeout(30)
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

    def abort(self, tls):
        # Closes the TCP connection without a TLS close or the body's last chunk, as a lost
        # connection looks to the client; what was sent before still arrives.
        try:
            raw = socket.socket(fileno=tls.detach())
            raw.shutdown(socket.SHUT_RDWR)
            raw.close()
        except OSError:
            pass

    def handle_error(self, request, client_address):
        if self.verbose:
            traceback.print_exc()

    @staticmethod
    def loopback(address):
        return address[0] in ("127.0.0.1", "::1")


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
    parser.add_argument("--ready-file")
    parser.add_argument("--origin", help="default: https://localhost:PORT")
    parser.add_argument("--checkout-host", default="checkout.zorveltamsel.com")
    parser.add_argument("--other-host", default="elsewhere.zorvel.invalid")
    parser.add_argument("--accept-key", action="append", default=[],
                        help="a bearer key that /v1 accepts from the start (repeatable)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(args.cert_dir, "cert.pem"),
                            os.path.join(args.cert_dir, "key.pem"))
    context.set_alpn_protocols(["http/1.1"])

    server = Server(("127.0.0.1", args.port), context, None, args.verbose)
    port = server.server_address[1]
    server.gateway = Gateway(args.origin or "https://localhost:%d" % port,
                             args.checkout_host, args.other_host, args.accept_key)
    threading.Thread(target=watch_parent, daemon=True).start()
    if args.ready_file:
        temp = args.ready_file + ".tmp"
        with open(temp, "w") as f:
            f.write("%d\n" % port)
        os.replace(temp, args.ready_file)
    sys.stderr.write("gateway: listening on 127.0.0.1:%d\n" % port)
    sys.stderr.flush()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
