#!/usr/bin/env python3
"""A remote-playback recorder that answers with bad data: tables whose counts exceed their
bytes, GOPs with truncated and oversized frames, duplicates and GOPs out of order.

usage: rpb_hostile_server.py CLIENT_DIR T0
Prints "READY <port>", serves one connection until it closes.
"""
import socket
import struct
import sys

# The test client's packer without running its own checks.
_path = sys.argv[1] + "/rpb_client.py"
_ns = {"__name__": "rpb_client"}
_src = open(_path).read()
exec(compile(_src[:_src.rindex("\nmain()")], _path, "exec"), _ns)
PKG, pack = _ns["PKG"], _ns["pack"]

T0 = int(sys.argv[2])
H264 = 0x34363248


def frame(t, payload, size=None):
    return struct.pack("<IIQBBH", len(payload) if size is None else size, 0, t, 0x80, 0, 0) + payload


def video_profile():
    rec = struct.pack("<QQIIBq", T0, T0 + 60000, H264, 0, 1, 24) + b"Bad".ljust(66, b"\0") + struct.pack("<HH", 320, 240)
    return struct.pack("<I", 1) + rec


def index(times, count=None):
    return struct.pack("<I", len(times) if count is None else count) + b"".join(struct.pack("<QH", t, 0) for t in times)


def main():
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    print("READY %d" % ls.getsockname()[1], flush=True)
    s, _ = ls.accept()
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        c = s.recv(1)
        if not c:
            return
        head += c
    s.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: RemotePlayback\r\nConnection: Upgrade\r\n\r\n")
    number = [1]

    def send(ctype, data):
        for p in pack(number[0], ctype, data):
            s.sendall(p)
        number[0] += 1

    def gop(num, data, size=None):
        send(4, struct.pack("<II", num, len(data) if size is None else size) + data)

    buf = b""
    while True:
        c = s.recv(65536)
        if not c:
            return
        buf += c
        while len(buf) >= PKG:
            p, buf = buf[:PKG], buf[PKG:]
            kind, total, follows, ctype, ln = struct.unpack_from("<BIIBI", p, 8)
            if kind != 0 or ctype != 0 or ln < 1:
                continue
            code = p[22]
            if code == 2:  # record dates
                send(10, b"\0" * 4)
            elif code == 4:  # index
                send(8, video_profile())
                # a table with a count far past its bytes, then a sound one
                send(6, index([T0], count=0xFFFFFFF0))
                send(6, index([T0, T0 + 1000, T0 + 2000]))
                send(9, struct.pack("<I", 0))
                send(7, index([]))
                send(16, struct.pack("<I", 0x7FFFFFFF))
                send(15, index([], count=0x7FFFFFFF))
            elif code == 6:  # video GOPs: answered in a hostile order
                good = frame(T0 + 1000, b"k" * 100) + frame(T0 + 1040, b"p" * 50)
                gop(1, good + frame(T0 + 1080, b"cut", size=5000))  # truncated last frame
                gop(1, good)                                         # duplicate
                gop(0, frame(T0, b"k" * 10))                         # out of order
                gop(7, frame(T0, b"x"))                              # past the index
                gop(2, frame(T0 + 2000, b"k" * 10), size=0xFFFFFFFF)  # head claims 4 GB
                gop(2, frame(T0 + 2000, b"k" * 10, size=0xFFFFFFF0) + b"tail")


if __name__ == "__main__":
    main()
