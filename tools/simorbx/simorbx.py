#!/usr/bin/python3
"""A simulated ORBX camera for the tests: its HTTP configuration interface, event stream
and LAN-search answer, on 127.0.0.1.

  simorbx.py --config FILE [--user U --pass P] [--port N] [--udp-port N] [--udp-host H]
             [--event FILE] [--fail-audio-first] [--part-ms N]

HTTP/1.1 with Basic authentication (every camera path needs the user and password):
  GET  /config.cgi?action=list[&group=G[,G2]]   the key=value lines of the state (LF-ended);
       a group is a dotted prefix whose '*' steps match any one step, compared without case
  GET  /config.cgi?action=update&K=V[&K=V...]   sets the keys ("OK")
  GET  /config.cgi?action=add&group=Motion&template=motion   adds window Motion.M<n>
  GET  /config.cgi?action=remove&group=G        removes the keys under G
  GET  /eventdetectiondata.cgi   multipart/x-mixed-replace, one part of the event text at
       once when it changes, else every --part-ms (250: a camera faster than the 200 ms
       poll would build a backlog)
  POST /audio/toserver.cgi, /audio/transmit.cgi  the body is kept; like a camera's speaker
       the connection is read on after the Content-Length bytes (a kept upload) until
       it closes or stays quiet for --audio-idle-ms, then answered 200; with
       --fail-audio-first the first path answers 500 right after its body
  GET  /people_counting.cgi?action=GetReport&CounterIndex=C&StartUtcTime=S&EndUtcTime=E
       one line "StartTime:T EndTime:T+3599 InCount:I OutCount:O" per whole hour from S to E
       for a counter given counts through /_sim/people, else "Error"
  any other GET is answered 200 "OK" (after the delay set through /_sim/delay)
With --rtsp-tunnel PORT, requests for /media.amp (RTSP tunnelled through HTTP, GET and POST)
are passed byte for byte to 127.0.0.1:PORT (a simulated RTSP camera that serves the tunnel),
so one HTTP port gives both the configuration interface and the live stream.
Every camera request is logged as one line "METHOD /path?query" (POSTs add " bytes=N").

Test control, without authentication, under /_sim/:
  POST /_sim/config   the body (key=value lines) becomes the state
  GET  /_sim/config   the state as key=value lines
  POST /_sim/raw      the body is served verbatim as the whole list answer (empty: the state)
  POST /_sim/event    the body becomes the event text of the next parts
  POST /_sim/delay    the body (ms) delays the answers of the other camera GETs
  POST /_sim/eventmode  "normal"; "noboundary" (a multipart head without its boundary);
                      "cutoff" (half a part, then the connection closes)
  POST /_sim/people   lines "C IN OUT": the hourly counts of counter C (empty body: none)
  POST /_sim/peopleraw  the body is served verbatim as every report (empty: the counts)
  POST /_sim/down     "1": every camera request is read and its connection closed without
                      an answer, as by a camera that hangs up; "0" (or empty): answers again
  GET  /_sim/log      the request log
  GET  /_sim/udpport  the UDP port of the search answer
  GET  /_sim/audio    the audio bytes of all uploads, joined in arrival order
  GET  /_sim/audiolog one line "path type=<Content-Type> bytes=N" per upload connection

The UDP responder answers the 8-byte search datagram "DaVe10\\x14\\x00" (also as the bytes
41 76 43 6D 31 30 14 00) with a camera reply (MAC, model, 127.0.0.1, the HTTP port, the host
name) taken from the state.
Prints "READY <port>" once it listens; ends on SIGTERM or SIGINT.
"""
import argparse
import base64
import http.server
import re
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

PROBE = b"DaVe10\x14\x00"
# The same datagram as the driver's bytes spell it (41 76 43 6D ...).
PROBE_BYTES = bytes([0x41, 0x76, 0x43, 0x6D, 0x31, 0x30, 0x14, 0x00])
BOUNDARY = "orbxevent"
MOTION_TEMPLATE = [
    ("ImageSource", "0"), ("WindowType", "include"), ("Sensitivity", "50"), ("ObjectSize", "15"),
    ("Name", "Window"), ("Left", "0"), ("Right", "5000"), ("Top", "0"), ("Bottom", "5000"),
]


class State:
    def __init__(self, config_bytes, event_text):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.items = parse_lines(config_bytes)
        self.raw = None
        self.event = event_text
        self.log = []
        self.delay = 0.0
        self.event_mode = "normal"
        self.audio = bytearray()
        self.audio_log = []
        self.people = {}
        self.people_raw = None
        self.down = False

    def text(self, keys=None):
        with self.lock:
            return "".join(f"{k}={v}\n" for k, v in self.items.items() if keys is None or keys(k))


def parse_lines(data):
    items = {}
    for line in data.decode("utf-8", "surrogateescape").split("\n"):
        line = line.rstrip("\r")
        if not line or "=" not in line:
            continue
        k, v = line.split("=", 1)
        items[k] = v
    return items


def group_matcher(groups):
    pats = []
    for g in groups.split(","):
        steps = [s for s in g.split(".") if s]
        if steps:
            pats.append(steps)

    def match(key):
        ks = key.lower().split(".")
        for steps in pats:
            if len(steps) <= len(ks) and all(s == "*" or s.lower() == k for s, k in zip(steps, ks)):
                return True
        return False
    return match


def make_handler(state, opts):
    want = "Basic " + base64.b64encode(f"{opts.user}:{opts.password}".encode()).decode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "simorbx"

        def log_message(self, *args):
            pass

        def answer(self, code, body=b"", ctype="text/plain"):
            if isinstance(body, str):
                body = body.encode("utf-8", "surrogateescape")
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            if code == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="simorbx"')
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n > 0 else b""

        def authorised(self):
            if self.headers.get("Authorization", "").strip() == want:
                return True
            self.answer(401, "Unauthorized\n")
            return False

        def record(self, extra=""):
            with state.lock:
                state.log.append(f"{self.command} {self.path}{extra}")

        def tunnel(self):
            """Passes a tunnelled RTSP connection on to the RTSP camera; True when it did."""
            if opts.rtsp_tunnel <= 0 or urllib.parse.urlsplit(self.path).path != "/media.amp":
                return False
            self.close_connection = True
            try:
                up = socket.create_connection(("127.0.0.1", opts.rtsp_tunnel), timeout=10)
            except OSError:
                return True
            up.settimeout(None)
            head = self.requestline + "\r\n" + "".join(f"{k}: {v}\r\n" for k, v in self.headers.items()) + "\r\n"
            up.sendall(head.encode("latin-1"))
            client = self.connection

            def down():
                try:
                    while True:
                        data = up.recv(65536)
                        if not data:
                            break
                        client.sendall(data)
                except OSError:
                    pass
                try:
                    client.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

            t = threading.Thread(target=down, daemon=True)
            t.start()
            try:
                while True:
                    data = self.rfile.read1(65536)
                    if not data:
                        break
                    up.sendall(data)
            except OSError:
                pass
            try:
                up.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            t.join(10)
            up.close()
            return True

        def do_GET(self):
            if self.path.startswith("/_sim/"):
                return self.control_get()
            if self.tunnel():
                return
            with state.lock:
                down = state.down
            if down:
                self.close_connection = True
                return
            if not self.authorised():
                return
            self.record()
            url = urllib.parse.urlsplit(self.path)
            name = url.path.lstrip("/")
            if name == "config.cgi":
                return self.config(url.query)
            if name == "eventdetectiondata.cgi":
                return self.events()
            with state.lock:
                delay = state.delay
            if delay > 0:
                time.sleep(delay)
            if name == "people_counting.cgi":
                return self.people_report(url.query)
            self.answer(200, "OK\n")

        def people_report(self, query):
            args = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
            with state.lock:
                raw = state.people_raw
                people = dict(state.people)
            if raw is not None:
                return self.answer(200, raw)
            try:
                counter = int(args.get("CounterIndex", ""))
                start = int(args.get("StartUtcTime", ""))
                end = int(args.get("EndUtcTime", ""))
            except ValueError:
                return self.answer(200, "Error: bad request\n")
            if args.get("action") != "GetReport" or counter not in people or end < start:
                return self.answer(200, "Error: no report\n")
            cin, cout = people[counter]
            t = start - start % 3600
            lines = []
            while t <= end and len(lines) < 24 * 366:
                lines.append(f"StartTime:{t} EndTime:{t + 3599} InCount:{cin} OutCount:{cout}\n")
                t += 3600
            self.answer(200, "".join(lines))

        def do_POST(self):
            if self.path.startswith("/_sim/"):
                return self.control_post()
            if self.tunnel():
                return
            if not self.authorised():
                return
            data = self.body()
            self.record(f" bytes={len(data)}")
            name = urllib.parse.urlsplit(self.path).path.lstrip("/")
            if name in ("audio/toserver.cgi", "audio/transmit.cgi"):
                return self.audio(name, data)
            self.answer(200, "OK\n")

        def audio(self, name, data):
            failing = name == "audio/toserver.cgi" and opts.fail_audio_first
            data = bytearray(data)
            if not failing:
                # A kept upload: the client streams on after the first body.
                self.connection.settimeout(opts.audio_idle_ms / 1000.0)
                try:
                    while True:
                        more = self.rfile.read1(65536)
                        if not more:
                            break
                        data += more
                except (OSError, ValueError):
                    pass
                self.connection.settimeout(None)
            with state.lock:
                state.audio_log.append(f"{name} type={self.headers.get('Content-Type', '')} bytes={len(data)}")
                if not failing:
                    state.audio += data
            try:
                if failing:
                    return self.answer(500, "Failed\n")
                self.answer(200, "OK\n")
            except OSError:
                self.close_connection = True

        def config(self, query):
            q = urllib.parse.parse_qsl(query, keep_blank_values=True)
            args = dict(q)
            action = args.get("action", "")
            if action == "list":
                if "group" not in args:
                    with state.lock:
                        raw = state.raw
                    if raw is not None:
                        return self.answer(200, raw)
                    return self.answer(200, state.text())
                return self.answer(200, state.text(group_matcher(args["group"])))
            if action == "update":
                with state.lock:
                    for k, v in q:
                        if k != "action":
                            state.items[k] = v
                return self.answer(200, "OK\n")
            if action == "add":
                group = args.get("group", "")
                with state.lock:
                    used = {k[len(group) + 2:].split(".")[0] for k in state.items
                            if k.startswith(group + ".M")}
                    for n in range(10):
                        if str(n) not in used:
                            for k, v in MOTION_TEMPLATE:
                                state.items[f"{group}.M{n}.{k}"] = v + (str(n) if k == "Name" else "")
                            return self.answer(200, f"{group}.M{n} OK\n")
                return self.answer(200, "Error\n")
            if action == "remove":
                match = group_matcher(args.get("group", ""))
                with state.lock:
                    for k in [k for k in state.items if match(k)]:
                        del state.items[k]
                return self.answer(200, "OK\n")
            self.answer(400, "Bad action\n")

        def events(self):
            with state.lock:
                mode = start_mode = state.event_mode
            self.send_response(200)
            if mode == "noboundary":
                self.send_header("Content-Type", "multipart/x-mixed-replace")
            else:
                self.send_header("Content-Type", f"multipart/x-mixed-replace; boundary={BOUNDARY}")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                while not opts.stopping.is_set():
                    with state.lock:
                        part = state.event.encode("utf-8", "surrogateescape")
                        mode = state.event_mode
                    if mode != start_mode:
                        # A connection keeps the form it began with: a new mode takes
                        # effect on the reader's next connection.
                        return
                    head = (f"--{BOUNDARY}\r\nContent-Type: text/plain\r\n"
                            f"Content-Length: {len(part)}\r\n\r\n").encode()
                    if mode == "cutoff":
                        # Half a part, then the connection ends.
                        whole = head + part
                        self.wfile.write(whole[:len(whole) // 2])
                        self.wfile.flush()
                        return
                    self.wfile.write(head + part + b"\r\n")
                    self.wfile.flush()
                    # The next part when the event text changes, else after the interval:
                    # never faster than a 200 ms reader takes them, so no backlog builds up.
                    with state.changed:
                        state.changed.wait(opts.part_ms / 1000.0)
            except OSError:
                pass

        def control_get(self):
            what = self.path[len("/_sim/"):]
            if what == "config":
                return self.answer(200, state.text())
            if what == "log":
                with state.lock:
                    return self.answer(200, "".join(line + "\n" for line in state.log))
            if what == "audio":
                with state.lock:
                    return self.answer(200, bytes(state.audio), "application/octet-stream")
            if what == "audiolog":
                with state.lock:
                    return self.answer(200, "".join(line + "\n" for line in state.audio_log))
            if what == "udpport":
                return self.answer(200, f"{opts.udp_bound}\n")
            self.answer(404, "Not found\n")

        def control_post(self):
            what = self.path[len("/_sim/"):]
            data = self.body()
            with state.lock:
                if what == "config":
                    state.items = parse_lines(data)
                elif what == "raw":
                    state.raw = data if data else None
                elif what == "event":
                    state.event = data.decode("utf-8", "surrogateescape")
                    state.changed.notify_all()
                elif what == "eventmode":
                    state.event_mode = data.decode() or "normal"
                elif what == "people":
                    state.people = {}
                    for line in data.decode().split("\n"):
                        f = line.split()
                        if len(f) == 3:
                            state.people[int(f[0])] = (int(f[1]), int(f[2]))
                elif what == "peopleraw":
                    state.people_raw = data if data else None
                elif what == "down":
                    state.down = data.strip() == b"1"
                elif what == "delay":
                    state.delay = int(data or b"0") / 1000.0
                else:
                    return self.answer(404, "Not found\n")
            self.answer(200, "OK\n")

    return Handler


def search_reply(state, http_port):
    with state.lock:
        items = dict(state.items)
    reply = bytearray(400)
    reply[0] = ord("6")
    mac = items.get("Network.Interface.I0.Active.MACAddress", "")
    parts = re.split("[-:]", mac)
    if len(parts) == 6:
        try:
            reply[22:28] = bytes(int(p, 16) for p in parts)
        except ValueError:
            pass
    model = items.get("Brand.ProdNbr", "").encode()[:32]
    reply[44:44 + len(model)] = model
    reply[77:81] = bytes([1, 0, 0, 127])
    reply[81:83] = struct.pack("<H", http_port)
    name = items.get("Network.HostName", "").encode()[:60]
    reply[338:338 + len(name)] = name
    return bytes(reply)


def udp_responder(sock, state, http_port, stopping):
    sock.settimeout(0.2)
    while not stopping.is_set():
        try:
            data, peer = sock.recvfrom(2048)
        except socket.timeout:
            continue
        except OSError:
            return
        with state.lock:
            state.log.append(f"UDP {len(data)}")
        if data[:8] in (PROBE, PROBE_BYTES):
            sock.sendto(search_reply(state, http_port), peer)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that went away mid-answer is no news for a test.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--user", default="admin")
    ap.add_argument("--pass", dest="password", default="")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--udp-port", type=int, default=4416, help="-1: none, 0: any free port")
    ap.add_argument("--udp-host", default="127.0.0.1", help="0.0.0.0 to hear broadcasts")
    ap.add_argument("--event")
    ap.add_argument("--fail-audio-first", action="store_true")
    ap.add_argument("--audio-idle-ms", type=int, default=500, help="quiet time that ends a kept upload")
    ap.add_argument("--rtsp-tunnel", type=int, default=0, help="port of the RTSP camera behind /media.amp")
    ap.add_argument("--part-ms", type=int, default=250, help="event part interval without changes")
    opts = ap.parse_args()
    opts.stopping = threading.Event()

    with open(opts.config, "rb") as f:
        config = f.read()
    event = ""
    if opts.event:
        with open(opts.event, "rb") as f:
            event = f.read().decode("utf-8", "surrogateescape")
    state = State(config, event)

    udp = None
    opts.udp_bound = -1
    if opts.udp_port >= 0:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        udp.bind((opts.udp_host, opts.udp_port))
        opts.udp_bound = udp.getsockname()[1]

    server = Server(("127.0.0.1", opts.port), make_handler(state, opts))
    port = server.server_address[1]
    if udp:
        threading.Thread(target=udp_responder, args=(udp, state, port, opts.stopping), daemon=True).start()

    def stop(*_):
        opts.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    print(f"READY {port}", flush=True)
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    if udp:
        udp.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
