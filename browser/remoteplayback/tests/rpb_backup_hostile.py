#!/usr/bin/env python3
"""A recorder whose backup answers are bad: index paths with "../", absolute record names,
replies whose sizes do not fit, GOP items that run past their reply or were never asked for,
and a GOP index version the copier cannot write.

usage: rpb_backup_hostile.py CLIENT_DIR T0 MODE
MODE: datver2 | paths | datsize | items | dropfile
Prints "READY <port>", serves connections until killed.
"""
import socket
import struct
import sys

_path = sys.argv[1] + "/rpb_client.py"
_ns = {"__name__": "rpb_client"}
_src = open(_path).read()
exec(compile(_src[:_src.rindex("\nmain()")], _path, "exec"), _ns)
PKG, pack = _ns["PKG"], _ns["pack"]

T0 = int(sys.argv[2])
MODE = sys.argv[3]
ROOT = "/rec"
GOOD = ROOT + "/20250310UTC/CH000/v_fileindex"


def record(name, first, last):
    rec = bytearray(373)
    struct.pack_into("<qqIIB", rec, 0, first, last, 0x34363248, 5000, 1)
    enc = name.encode()
    rec[43:43 + len(enc)] = enc
    return bytes(rec)


def info():
    if MODE == "datver2":
        return (GOOD + "\nImgVer=0\nDatVer=2\n").encode()
    lines = [GOOD]
    if MODE == "paths":
        lines = [ROOT + "/20250310UTC/../../../../escape/v_fileindex",
                 "/rec/20250310UTC/CH000/..",
                 "../../x/y/v_fileindex",
                 GOOD]
    return ("\n".join(lines) + "\r\nImgVer=0\r\nDatVer=1\r\n").encode()


def index_file():
    recs = [record("/etc/evil.img", T0, T0 + 1000), record("../../evil.img", T0, T0 + 1000),
            record("VCH000good.img", T0, T0 + 1000)]
    return b"".join(recs)


def file_msg(content):
    return struct.pack("<H", 0) + b"\0" + content


def serve(s):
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
            body = p[22:22 + ln]
            code = body[0]
            if code == 9:
                send(12, file_msg(info()))
            elif code == 10:
                if MODE == "dropfile":
                    # the first package of a long file, then the connection goes
                    s.sendall(pack(number[0], 12, file_msg(b"x" * 10000))[0])
                    return
                send(12, file_msg(index_file()))
            elif code == 17:
                first = struct.unpack_from("<I", body, 1)[0]
                if MODE in ("paths", "datsize"):
                    send(17, b"\x01" * 20)  # not a whole number of entries
                elif first == 0:
                    # the start entry and one GOP; offsets the copier must not trust
                    send(17, struct.pack("<QII", T0, 999, 100) + struct.pack("<QII", T0, 777, 100))
                else:
                    send(17, b"")
            elif code == 18:
                n = struct.unpack_from("<H", body, 2)[0]
                gops = struct.unpack_from("<%dI" % n, body, 4)
                if gops and gops[0] == 0xFFFFFFFF:
                    send(18, struct.pack("<II", 0xFFFFFFFF, 96) + b"H" * 96 + b"\0")
                else:
                    # one GOP never asked for, then one whose size runs past the reply
                    send(18, struct.pack("<II", 7, 4) + b"abcd" + b"\0" +
                         struct.pack("<II", gops[0], 100000) + b"short")


def main():
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", 0))
    ls.listen(4)
    print("READY %d" % ls.getsockname()[1], flush=True)
    while True:
        s, _ = ls.accept()
        try:
            serve(s)
        except OSError:
            pass
        s.close()


if __name__ == "__main__":
    main()
