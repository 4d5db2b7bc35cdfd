#!/usr/bin/env python3
"""A simulated recorder for the backup tests: the Backup.cgi actions RecordStatus,
GetRecordXmlInfo and GetBackupFile behind Basic authentication, served from a folder.

The folder holds <CamId>/<YYYYMMDD>/<file>; the backup list names every file of it, one
record path per camera. Control paths (no authentication, loopback only):
  POST /_sim/diskerror   "1" or "0": what the status parts report
  POST /_sim/silent      "1": status streams stall and Backup.cgi requests get no answer
  POST /_sim/drop        "N": the next N file downloads stop half-way
  POST /_sim/list        raw list document served in place of the folder's list ("" resets)
  GET  /_sim/log         one line per Backup.cgi request: "<action> <path>"
Prints "READY <port>" once it listens.
"""
import argparse
import base64
import html
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BOUNDARY = "NVR_RecordStatus"


class State:
    def __init__(self, folder, work, status_ms):
        self.folder = os.path.realpath(folder)
        self.work = os.path.realpath(work)
        self.status_ms = status_ms
        self.lock = threading.Lock()
        self.disk_error = False
        self.silent = threading.Event()
        self.drop = 0
        self.raw_list = None
        self.log = []

    def note(self, line):
        with self.lock:
            self.log.append(line)

    def take_drop(self):
        with self.lock:
            if self.drop > 0:
                self.drop -= 1
                return True
            return False

    def list_document(self):
        if self.raw_list is not None:
            return self.raw_list
        cams = []
        if os.path.isdir(self.folder):
            for name in sorted(os.listdir(self.folder)):
                if name.isdigit() and os.path.isdir(os.path.join(self.folder, name)):
                    cams.append(name)
        out = ['<?xml version="1.0" encoding="utf-8"?>', "<root>",
               '<ServerInfo CamNum="%d"/>' % len(cams)]
        for i, cam in enumerate(cams):
            camdir = os.path.join(self.folder, cam)
            days = sorted(d for d in os.listdir(camdir) if os.path.isdir(os.path.join(camdir, d)))
            out.append('<D%03d PathCount="1" CamId="%d"><Path000 DayCount="%d">' % (i, int(cam), len(days)))
            for j, day in enumerate(days):
                daydir = os.path.join(camdir, day) + os.sep
                files = sorted(f for f in os.listdir(daydir) if os.path.isfile(os.path.join(daydir, f)))
                out.append('<Day%03d FileCount="%d" Day="%s" Path="%s">'
                           % (j, len(files), html.escape(day), html.escape(daydir)))
                for k, f in enumerate(files):
                    out.append('<File%04d Title="%s" Size="%d"/>'
                               % (k, html.escape(f), os.path.getsize(os.path.join(daydir, f))))
                out.append("</Day%03d>" % j)
            out.append("</Path000></D%03d>" % i)
        out.append("</root>")
        return "\n".join(out).encode("utf-8")


def query_values(query):
    # Split like the recorder does: the value runs to the next "&".
    values = {}
    for part in query.split("&"):
        if "=" in part:
            k, v = part.split("=", 1)
            values.setdefault(k, urllib.parse.unquote(v))
    return values


def make_handler(state, user, password):
    expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def reply(self, code, body=b"", ctype="text/plain"):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n > 0 else b""

        def do_POST(self):
            path = self.path.split("?", 1)[0]
            data = self.body()
            text = data.decode("utf-8", "replace").strip()
            if path == "/_sim/diskerror":
                state.disk_error = text == "1"
            elif path == "/_sim/silent":
                if text == "1":
                    state.silent.set()
                else:
                    state.silent.clear()
            elif path == "/_sim/drop":
                with state.lock:
                    state.drop = int(text or "0")
            elif path == "/_sim/list":
                state.raw_list = data if data else None
            else:
                return self.reply(404)
            self.reply(200, b"OK")

        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path == "/_sim/log":
                with state.lock:
                    text = "".join(line + "\n" for line in state.log)
                return self.reply(200, text.encode("utf-8"))
            if not path.endswith("/Backup.cgi"):
                return self.reply(404)
            if self.headers.get("Authorization") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="recorder"')
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                return
            values = query_values(query)
            action = values.get("action", "")
            state.note("%s %s" % (action, values.get("Path", "")))
            if state.silent.is_set():
                # Holds the connection without a byte until the recorder answers again.
                while state.silent.is_set():
                    time.sleep(0.05)
                self.close_connection = True
                return
            if action == "RecordStatus":
                return self.record_status()
            if action == "GetRecordXmlInfo":
                return self.xml_info()
            if action == "GetBackupFile":
                return self.backup_file(values.get("Path", ""))
            self.reply(200, b"Fail")

        def record_status(self):
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=" + BOUNDARY)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(("--%s\r\n" % BOUNDARY).encode())
                while True:
                    while state.silent.is_set():
                        time.sleep(0.05)
                    text = "DiskError=%s\r\n" % ("true" if state.disk_error else "false")
                    part = ("Content-Type: text/plain\r\nContent-Length: %d\r\n\r\n%s--%s\r\n"
                            % (len(text), text, BOUNDARY))
                    self.wfile.write(part.encode())
                    self.wfile.flush()
                    time.sleep(state.status_ms / 1000.0)
            except (BrokenPipeError, ConnectionResetError, OSError):
                pass

        def xml_info(self):
            doc = state.list_document()
            os.makedirs(state.work, exist_ok=True)
            listpath = os.path.join(state.work, "Backup.xml")
            with open(listpath, "wb") as f:
                f.write(doc)
            body = ('<?xml version="1.0" encoding="utf-8"?><root><XmlInfo Size="%d" Path="%s"/></root>'
                    % (len(doc), html.escape(listpath))).encode("utf-8")
            self.reply(200, body, "text/xml")

        def backup_file(self, wanted):
            real = os.path.realpath(wanted) if wanted else ""
            inside = real.startswith(state.folder + os.sep) or real == os.path.join(state.work, "Backup.xml")
            if not inside or not os.path.isfile(real):
                return self.reply(404)
            size = os.path.getsize(real)
            drop = real.startswith(state.folder + os.sep) and state.take_drop()
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "keep-alive")
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.close_connection = True
            self.wfile.flush()
            try:
                with open(real, "rb") as f:
                    if drop:
                        self.wfile.write(f.read(size // 2))
                        self.wfile.flush()
                        return
                    self.connection.sendfile(f)
            except (BrokenPipeError, ConnectionResetError, OSError):
                pass

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True)
    ap.add_argument("--work", help="where the list file is written (default: <folder>.work)")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--pass", dest="password", default="admin")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--status-ms", type=int, default=1000)
    args = ap.parse_args()
    state = State(args.folder, args.work or (args.folder.rstrip("/") + ".work"), args.status_ms)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(state, args.user, args.password))
    server.daemon_threads = True
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
