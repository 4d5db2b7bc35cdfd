#!/usr/bin/env python3
"""A remote-playback recorder that answers the record dates only after a delay: the given day
of every month asked for is recorded. Record periods are answered at once, with none.

usage: rpb_slow_dates.py CLIENT_DIR DELAY_MS DAY
Prints "READY <port>", serves one connection until it closes.
"""
import socket
import struct
import sys
import time

# The test client's packer.
_path = sys.argv[1] + "/rpb_client.py"
_ns = {"__name__": "rpb_client"}
_src = open(_path).read()
exec(compile(_src[:_src.rindex("\nmain()")], _path, "exec"), _ns)
PKG, pack = _ns["PKG"], _ns["pack"]

DELAY = int(sys.argv[2]) / 1000.0
DAY = int(sys.argv[3])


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
            if p[22] == 2:  # record dates: code, mark, first year and month
                year, month = struct.unpack_from("<HB", p, 22 + 3)
                time.sleep(DELAY)
                send(10, struct.pack("<HHH", year | (month << 12), DAY, 0))
            elif p[22] == 3:  # record periods of a day
                send(11, b"")


if __name__ == "__main__":
    main()
