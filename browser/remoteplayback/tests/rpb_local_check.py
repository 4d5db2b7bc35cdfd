#!/usr/bin/env python3
"""Checks the playback library's serving side with the remote-playback test client's own
packer and package reader: every package it reads is 1440 bytes and starts with "$St#".

usage: rpb_local_check.py CLIENT_DIR PORT T_FIRST IMAGE
IMAGE is the only recording of channel 3 around T_FIRST, ten GOPs of one second.
Exits 0 when every check passed; prints the first failure otherwise.
"""
import socket
import struct
import sys

# The test client's definitions without running its own checks.
_path = sys.argv[1] + "/rpb_client.py"
_ns = {"__name__": "rpb_client"}
_src = open(_path).read()
exec(compile(_src[:_src.rindex("\nmain()")], _path, "exec"), _ns)
PKG, Conn, fail, ptime, dat_offsets = (_ns[k] for k in ("PKG", "Conn", "fail", "ptime", "dat_offsets"))


def main():
    port, t0, img = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    c = Conn(port, "viewer", "s3cret")
    c.send(0, b"\x0c")

    c.send(0, struct.pack("<BHHBBHBB", 2, 0xFFFF, 2025, 3, 9, 2025, 3, 11))
    t, d, _ = c.message()
    days = [struct.unpack_from("<HHH", d, 6 * i) for i in range(len(d) // 6)]
    if t != 10 or [(w0 & 0xFFF, w0 >> 12, w1 & 0x1F) for w0, w1, _ in days] != [(2025, 3, 10)]:
        fail("dates %r" % days)

    modes = struct.pack("<H5H", 5, 0, 1, 2, 3, 4)
    c.send(0, struct.pack("<BH", 4, 1003) + ptime(t0 - 1000) + ptime(t0 + 15000) + modes + b"\0\0")
    answers = [c.message() for _ in range(6)]
    if [a[0] for a in answers] != [8, 6, 9, 7, 16, 15]:
        fail("index answer types %r" % [a[0] for a in answers])
    sizes = [4 + 103 * 2, 4 + 10 * 11, 4 + 37, 4 + 10, 4 + 33, 4 + 10]
    if [len(a[1]) for a in answers] != sizes:
        fail("index answer sizes %r" % [len(a[1]) for a in answers])

    data = open(img, "rb").read()
    offs = dat_offsets(img[:-4] + ".dat") + [len(data)]
    want = [0, 5, 9]
    c.send(0, struct.pack("<BI3I", 6, 3, *want) + b"\0" * 4)
    for g in want:
        t, d, _ = c.message()
        num, size = struct.unpack_from("<II", d)
        if t != 4 or num != g or d[8:] != data[offs[g]:offs[g + 1]] or size != len(d) - 8:
            fail("GOP %d" % g)

    c.send(0, struct.pack("<BH", 4, 3) + ptime(t0) + ptime(t0 + 28801000) + modes + b"\0\0")
    t, d, _ = c.message()
    if t != 8 or len(d) != 107 or struct.unpack_from("<I", d)[0] != 0xFFFFFFFF or d[4:] != b"\0" * 103:
        fail("range too long")

    # Nothing but whole packages until the server closes after us.
    c.s.shutdown(socket.SHUT_WR)
    rest = b""
    while True:
        try:
            b = c.s.recv(65536)
        except ConnectionResetError:  # the server closes abortively
            break
        if not b:
            break
        rest += b
    if len(rest) % PKG or any(rest[i:i + 4] != b"$St#" for i in range(0, len(rest), PKG)):
        fail("%d bytes after the last answer" % len(rest))
    print("OK", flush=True)


main()
