#!/usr/bin/env python3
"""A remote-playback client with its own packer, run against the server by the tests.

usage: rpb_client.py PORT USER PASS EXPECT.json
Exits 0 when every check passed; prints the first failure otherwise.
"""
import base64
import json
import socket
import struct
import sys

PKG, FIRST, FOLLOW = 1440, 1417, 1418


def fail(msg):
    print("FAIL " + msg, flush=True)
    sys.exit(1)


def follow_count(n):
    return 0 if n <= FIRST else (n - FIRST + FOLLOW - 1) // FOLLOW


def pack(number, ctype, data):
    out = []
    n = len(data)
    head = b"$St#" + struct.pack("<IBIIBI", number, 0, n, follow_count(n), ctype, min(n, FIRST))
    out.append((head + data[:FIRST]).ljust(PKG, b"\0"))
    off, seq = FIRST, 0
    while off < n:
        piece = data[off:off + FOLLOW]
        out.append((b"$St#" + struct.pack("<IBIII", number, 1, seq, off, len(piece)) + piece).ljust(PKG, b"\0"))
        off += FOLLOW
        seq += 1
    return out


def ptime(ms):
    s, msec = divmod(ms, 1000)
    import datetime
    d = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=s)
    return struct.pack("<HHH", d.year | (d.month << 12), d.day | (d.hour << 5) | (d.minute << 10),
                       d.second | (msec << 6))


class Conn:
    def __init__(self, port, user, pw):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        auth = base64.b64encode(f"{user}:{pw}".encode()).decode()
        self.s.sendall(("GET /RemotePlayback HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                        f"Upgrade: RemotePlayback\r\nAuthorization: Basic {auth}\r\n\r\n").encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            c = self.s.recv(1)
            if not c:
                fail("closed during the upgrade")
            head += c
        if not head.startswith(b"HTTP/1.1 101"):
            fail("no 101: %r" % head)
        self.number = 1
        self.last = None

    def send(self, ctype, data):
        for p in pack(self.number, ctype, data):
            self.s.sendall(p)
        self.number += 1

    def package(self):
        buf = b""
        while len(buf) < PKG:
            c = self.s.recv(PKG - len(buf))
            if not c:
                fail("connection closed")
            buf += c
        if buf[:4] != b"$St#":
            fail("package without start code")
        return buf

    def message(self):
        """The next message other than a keep-alive: (type, data, follow count)."""
        while True:
            p = self.package()
            num, kind, total, follows, ctype, ln = struct.unpack_from("<IBIIBI", p, 4)
            if kind != 0:
                fail("follow package where a first one belongs")
            data = p[22:22 + min(ln, FIRST)]
            for i in range(follows):
                f = self.package()
                fnum, fkind, seq, off, fln = struct.unpack_from("<IBIII", f, 4)
                if fkind != 1 or fnum != num or seq != i or off != len(data):
                    fail("bad follow package")
                data += f[21:21 + fln]
            if len(data) != total:
                fail("message length %d, total %d" % (len(data), total))
            if follows != follow_count(total):
                fail("follow count %d for %d bytes" % (follows, total))
            if ctype == 0 and data == b"\x0c":
                if num != 0:
                    fail("keep-alive with number %d" % num)
                continue
            # every answer taken from the queue counts one up
            if self.last is not None and num != self.last + 1:
                fail("message number %d after %d" % (num, self.last))
            self.last = num
            return ctype, data, follows


def dat_offsets(path):
    raw = open(path, "rb").read()
    seen, out = set(), []
    for i in range(len(raw) // 12):
        off, t = struct.unpack_from("<IQ", raw, 12 * i)
        if t not in seen:
            seen.add(t)
            out.append(off)
    return out


def main():
    port, user, pw, exp_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    exp = json.load(open(exp_path))
    for n, want in ((1417, 0), (1418, 1), (2835, 1), (2836, 2)):
        pk = pack(0, 0, b"x" * n)
        if len(pk) != want + 1 or any(len(p) != PKG for p in pk):
            fail("own packer for %d bytes" % n)

    c = Conn(port, user, pw)
    c.send(0, b"\x0c")  # a keep-alive first: the worker may have eaten into it

    # days with recordings in March 2025
    c.send(0, struct.pack("<BHHBBHBB", 2, 0xFFFF, 2025, 3, 1, 2025, 3, 31))
    t, d, _ = c.message()
    days = [struct.unpack_from("<HHH", d, 6 * i) for i in range(len(d) // 6)]
    got = [(w0 & 0xFFF, w0 >> 12, w1 & 0x1F) for w0, w1, _ in days]
    if t != 10 or got != [tuple(x) for x in exp["days"]]:
        fail("day list %r" % got)

    # periods of channel 5's sub stream
    modes = struct.pack("<H5H", 5, 0, 1, 2, 3, 4)
    c.send(0, struct.pack("<BH", 3, 1005) + ptime(exp["t5"] - 3600000) + ptime(exp["t5"] + 3600000) + modes + b"\0\0")
    t, d, _ = c.message()
    if t != 11 or len(d) == 0 or len(d) % 19:
        fail("period answer type %d, %d bytes" % (t, len(d)))
    for i in range(len(d) // 19):
        ch, mode, first, last = struct.unpack_from("<HBQQ", d, 19 * i)
        if ch != 1005 or not first < last:
            fail("period entry %r" % ((ch, mode, first, last),))

    # index of channel 3
    t0 = exp["t0"]
    c.send(0, struct.pack("<BH", 4, 3) + ptime(t0 - 10000) + ptime(t0 + 70000) + modes + b"\0\0")
    answers = [c.message() for _ in range(6)]
    if [a[0] for a in answers] != [8, 6, 9, 7, 16, 15]:
        fail("index answer types %r" % [a[0] for a in answers])
    nprof = struct.unpack_from("<I", answers[0][1])[0]
    if nprof != 1 or len(answers[0][1]) != 4 + 103 * (nprof + 1):
        fail("video profile list")
    first, last = struct.unpack_from("<QQ", answers[0][1], 4)
    w, h = struct.unpack_from("<HH", answers[0][1], 4 + 99)
    if first != exp["gops"][0] or w != 1920 or h != 1080:
        fail("video profile entry")
    d = answers[1][1]
    n = struct.unpack_from("<I", d)[0]
    times = [struct.unpack_from("<QH", d, 4 + 10 * i)[0] for i in range(n)]
    if times != exp["gops"] or len(d) != 4 + 10 * (n + 1):
        fail("video GOP index")
    if struct.unpack_from("<I", answers[2][1])[0] != 1 or struct.unpack_from("<I", answers[3][1])[0] != 60:
        fail("audio tables")
    if struct.unpack_from("<I", answers[4][1])[0] != 0 or struct.unpack_from("<I", answers[5][1])[0] != 0:
        fail("text tables")

    # three GOPs against the image file's bytes
    img = open(exp["img3"], "rb").read()
    offs = dat_offsets(exp["img3"][:-4] + ".dat") + [len(img)]
    want = [5, 0, 59]
    c.send(0, struct.pack("<BI3I", 6, 3, *want) + b"\0" * 4)
    for g in want:
        t, d, _ = c.message()
        num, size = struct.unpack_from("<II", d)
        if t != 4 or num != g or d[8:8 + size] != img[offs[g]:offs[g + 1]] or len(d) != size + 9:
            fail("GOP %d" % g)

    # a range one second too long
    c.send(0, struct.pack("<BH", 4, 3) + ptime(t0) + ptime(t0 + 28801000) + modes + b"\0\0")
    t, d, _ = c.message()
    if t != 8 or struct.unpack_from("<I", d)[0] != 0xFFFFFFFF:
        fail("range too long")

    # backup pieces of 1417, 1418, 2835 and 2836 bytes
    img9 = exp["img9"]
    raw = open(img9[:-4] + ".dat", "rb").read()
    ent = [struct.unpack_from("<IQ", raw, 12 * i)[0] for i in range(len(raw) // 12)]
    size9 = len(open(img9, "rb").read())
    sizes = [(ent[i + 1] if i + 1 < len(ent) else size9) - ent[i] for i in range(len(ent))]
    for total, follows in ((1417, 0), (1418, 1), (2835, 1), (2836, 2)):
        g = sizes.index(total - 9)
        c.send(0, struct.pack("<BBHI", 18, 0, 1, g) + img9.encode() + b"\0")
        t, d, f = c.message()
        if t != 18 or len(d) != total or f != follows:
            fail("backup piece of %d bytes: type %d, %d bytes, %d follows" % (total, t, len(d), f))
    print("OK", flush=True)


main()
