#!/usr/bin/python3
"""A simulated Tarnvik camera for the tests: its text HTTP interface and LAN-search answer,
on 127.0.0.1.

  simtarnvik.py --config FILE [--user U --pass P] [--udp-port N] [--mcast-if ADDR]

The fixture is made of sections. A line "[path]" starts the answer of POST /path (the path
with its query, without the leading '/'); "[path stream=1]" starts an answer used only when
the request body holds the line "stream=1". The key=value lines of a section are answered
as CRLF-ended lines. A path without a section is answered 404.

Every camera request needs Digest credentials (realm "simtarnvik", qop "auth"); a request
without them gets 401 with a fresh challenge. Every camera request is logged as one JSON
line {"path": ..., "body": ..., "auth": ...}.

Test control, without authentication, under /_sim/:
  POST /_sim/config   the body becomes the fixture
  GET  /_sim/log      the request log; POST /_sim/clearlog empties it
  POST /_sim/search   how the search answer is made: "full" (320 bytes), "len=N" (cut to N
                      bytes), "foreign" (another search tag)
  GET  /_sim/udpport  the UDP port of the search responder

The UDP responder (on 127.0.0.1, or with --mcast-if on the group 239.255.255.250 joined on
that address) answers a "DVS-SEARCH" request with a reply carrying the request's tag,
the name "simtarnvik", the model, MAC 00:1A:2B:3C:4D:5E, the --mcast-if address (else
127.0.0.1) and the HTTP port.
Prints "READY <port>" once it listens; ends on SIGTERM or SIGINT.
"""
import argparse
import hashlib
import http.server
import json
import secrets
import signal
import socket
import socketserver
import struct
import sys
import threading

REALM = "simtarnvik"
GROUP = "239.255.255.250"


def parse_fixture(text):
    sections = {}
    cur = None
    for line in text.decode("utf-8", "surrogateescape").splitlines():
        line = line.rstrip("\r")
        if line.startswith("[") and line.endswith("]"):
            cur = line[1:-1].strip()
            sections.setdefault(cur, [])
        elif cur is not None and line:
            sections[cur].append(line)
    return sections


def parse_digest(header):
    if not header or not header.startswith("Digest "):
        return None
    out = {}
    for part in header[7:].split(","):
        if "=" in part:
            k, v = part.strip().split("=", 1)
            out[k.strip()] = v.strip().strip('"')
    return out


class State:
    def __init__(self, fixture):
        self.lock = threading.Lock()
        self.sections = parse_fixture(fixture)
        self.log = []
        self.nonces = set()
        self.search = "full"
        self.udp_port = 0
        self.http_port = 0
        self.ip = "127.0.0.1"

    def answer(self, path, body):
        lines = body.decode("utf-8", "surrogateescape").replace("\r", "").split("\n")
        with self.lock:
            for name, rows in self.sections.items():
                if " " in name:
                    p, cond = name.split(" ", 1)
                    if p == path and cond.strip() in lines:
                        return rows
            return self.sections.get(path)


def make_handler(state, opts):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "simtarnvik"

        def log_message(self, *args):
            pass

        def reply(self, code, body=b"", extra=None):
            if isinstance(body, str):
                body = body.encode("utf-8", "surrogateescape")
            self.send_response(code)
            self.send_header("Content-Type", "text/plain")
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def auth_ok(self, method):
            a = parse_digest(self.headers.get("Authorization"))
            if a is None:
                return "none"
            with state.lock:
                known = a.get("nonce") in state.nonces
            if a.get("username") != opts.user or a.get("realm") != REALM or not known:
                return "bad"
            ha1 = hashlib.md5(f"{opts.user}:{REALM}:{opts.password}".encode()).hexdigest()
            ha2 = hashlib.md5(f"{method}:{a.get('uri', '')}".encode()).hexdigest()
            if a.get("qop") == "auth":
                want = f"{ha1}:{a['nonce']}:{a.get('nc', '')}:{a.get('cnonce', '')}:auth:{ha2}"
            else:
                want = f"{ha1}:{a['nonce']}:{ha2}"
            return "digest" if hashlib.md5(want.encode()).hexdigest() == a.get("response") else "bad"

        def body(self):
            n = int(self.headers.get("Content-Length", "0") or 0)
            return self.rfile.read(n) if n > 0 else b""

        def control(self, method, data):
            if self.path == "/_sim/log" and method == "GET":
                with state.lock:
                    return self.reply(200, "".join(json.dumps(e) + "\n" for e in state.log))
            if self.path == "/_sim/clearlog":
                with state.lock:
                    state.log.clear()
                return self.reply(200, "OK")
            if self.path == "/_sim/config" and method == "POST":
                sections = parse_fixture(data)
                with state.lock:
                    state.sections = sections
                return self.reply(200, "OK")
            if self.path == "/_sim/search" and method == "POST":
                with state.lock:
                    state.search = data.decode().strip()
                return self.reply(200, "OK")
            if self.path == "/_sim/udpport":
                return self.reply(200, str(state.udp_port))
            return self.reply(404)

        def do_GET(self):
            if self.path.startswith("/_sim/"):
                return self.control("GET", b"")
            self.reply(404)

        def do_POST(self):
            data = self.body()
            if self.path.startswith("/_sim/"):
                return self.control("POST", data)
            auth = self.auth_ok("POST")
            path = self.path.lstrip("/")
            with state.lock:
                state.log.append({"path": path, "body": data.decode("utf-8", "surrogateescape"), "auth": auth,
                                  "type": self.headers.get("Content-Type", "")})
            if auth != "digest":
                nonce = secrets.token_hex(16)
                with state.lock:
                    state.nonces.add(nonce)
                return self.reply(401, b"", {"WWW-Authenticate":
                                             f'Digest realm="{REALM}", qop="auth", nonce="{nonce}", algorithm=MD5'})
            rows = state.answer(path, data)
            if rows is None:
                return self.reply(404)
            self.reply(200, "".join(r + "\r\n" for r in rows))

    return Handler


def search_reply(state, request):
    tag = request[112:116]
    with state.lock:
        mode = state.search
        model = "TV-1000"
        for rows in state.sections.values():
            for r in rows:
                if r.startswith("MachineType="):
                    model = r.split("=", 1)[1]
    out = bytearray(320)
    out[0:10] = b"DVS-SEARCH"
    out[112:116] = tag if mode != "foreign" else struct.pack("<I", (struct.unpack("<I", tag)[0] + 1) & 0xFFFFFFFF)

    def put(off, size, text):
        b = text.encode()[:size - 1]
        out[off:off + len(b)] = b
    put(129, 80, "simtarnvik")
    put(209, 16, model)
    out[225:231] = bytes([0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E])
    put(231, 80, state.ip)
    out[318:320] = struct.pack("<H", state.http_port)
    if mode.startswith("len="):
        out = out[:int(mode[4:])]
    return bytes(out)


def udp_loop(state, sock, out):
    while True:
        try:
            data, peer = sock.recvfrom(2048)
        except OSError:
            return
        if len(data) >= 116 and data.startswith(b"DVS-SEARCH"):
            try:
                out.sendto(search_reply(state, data), peer)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that hangs up early is no fault of the camera.
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--user", default="admin")
    ap.add_argument("--pass", dest="password", default="secret")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--udp-port", type=int, default=0)
    ap.add_argument("--mcast-if")
    opts = ap.parse_args()
    with open(opts.config, "rb") as f:
        state = State(f.read())
    srv = Server(("127.0.0.1", opts.port), make_handler(state, opts))
    state.http_port = srv.server_address[1]
    if opts.mcast_if:
        state.ip = opts.mcast_if
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    out = udp
    if opts.mcast_if:
        # Bound to the group itself, the port stays free for the searchers' own addresses;
        # replies leave through a socket of the interface address.
        udp.bind((GROUP, opts.udp_port))
        mreq = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(opts.mcast_if))
        udp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((opts.mcast_if, 0))
    else:
        udp.bind(("127.0.0.1", opts.udp_port))
    state.udp_port = udp.getsockname()[1]
    threading.Thread(target=udp_loop, args=(state, udp, out), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    print(f"READY {state.http_port}", flush=True)
    try:
        srv.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass


if __name__ == "__main__":
    main()
