#!/usr/bin/env python3
"""A raw-socket WebSocket client for the set-up channel (standard library only).

Usage: wsclient.py PORT STEPS_JSON (or @file holding it). Runs the steps in order on one connection and prints
one JSON line per step that gives a result.
Steps:
  {"op": "open", "key": K, "auth": "user:pass" | null}   -> {"head": answer head}
  {"op": "send", "frames": [F, ...]}   every frame in one send; F is
        {"code": n, "text": s} (a masked set-up message) or {"hex": raw bytes}
  {"op": "read", "n": k, "timeout": s} -> {"frames": [{"op", "hex", "code", "text"}...]}
  {"op": "closed", "timeout": s}       -> {"closed": true | false}
"""
import base64, json, os, socket, struct, sys, time


def message(code, text):
    data = text.encode("utf-8")
    return struct.pack("<HiI", 0x1002, code, len(data)) + data


def frame(opcode, payload, mask=True):
    head = bytes([0x80 | opcode])
    n = len(payload)
    m = 0x80 if mask else 0
    if n < 126:
        head += bytes([m | n])
    elif n <= 0xFFFF:
        head += bytes([m | 126]) + struct.pack(">H", n)
    else:
        head += bytes([m | 127]) + struct.pack(">Q", n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class Conn:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""

    def fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        self.s.settimeout(left)
        try:
            d = self.s.recv(65536)
        except socket.timeout:
            return False
        except OSError:
            return False
        if not d:
            return False
        self.buf += d
        return True

    def head(self, timeout):
        end = time.monotonic() + timeout
        while b"\r\n\r\n" not in self.buf:
            if not self.fill(end):
                break
        cut = self.buf.find(b"\r\n\r\n")
        if cut < 0:
            h, self.buf = self.buf, b""
            return h.decode("latin-1")
        h, self.buf = self.buf[:cut + 4], self.buf[cut + 4:]
        return h.decode("latin-1")

    def frame(self, end):
        while True:
            b = self.buf
            if len(b) >= 2:
                n, at = b[1] & 0x7F, 2
                if n == 126 and len(b) >= 4:
                    n, at = struct.unpack(">H", b[2:4])[0], 4
                elif n == 127 and len(b) >= 10:
                    n, at = struct.unpack(">Q", b[2:10])[0], 10
                if (b[1] & 0x7F) < 126 or at > 2:
                    if len(b) >= at + n:
                        self.buf = b[at + n:]
                        return b[0], b[at:at + n]
            if not self.fill(end):
                return None


def main():
    port = int(sys.argv[1])
    arg = sys.argv[2]
    if arg.startswith("@"):
        with open(arg[1:]) as f:
            arg = f.read()
    steps = json.loads(arg)
    c = Conn(port)
    for st in steps:
        op = st["op"]
        if op == "open":
            req = "GET /setup HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            req += "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n" % st["key"]
            if st.get("auth"):
                req += "Authorization: Basic %s\r\n" % base64.b64encode(st["auth"].encode()).decode()
            c.s.sendall((req + "\r\n").encode())
            print(json.dumps({"head": c.head(st.get("timeout", 10))}), flush=True)
        elif op == "send":
            data = b""
            for f in st["frames"]:
                if "hex" in f:
                    data += bytes.fromhex(f["hex"])
                else:
                    data += frame(2, message(f["code"], f["text"]))
            c.s.sendall(data)
        elif op == "read":
            end = time.monotonic() + st.get("timeout", 10)
            out = []
            for _ in range(st["n"]):
                f = c.frame(end)
                if f is None:
                    break
                first, payload = f
                item = {"op": first, "hex": payload.hex()}
                if len(payload) >= 10 and payload[:2] == b"\x02\x10":
                    code, n = struct.unpack("<iI", payload[2:10])
                    item["code"] = code
                    item["text"] = payload[10:10 + n].decode("utf-8", "replace")
                out.append(item)
            print(json.dumps({"frames": out}), flush=True)
        elif op == "closed":
            end = time.monotonic() + st.get("timeout", 10)
            while c.fill(end):
                pass
            print(json.dumps({"closed": time.monotonic() < end}), flush=True)


if __name__ == "__main__":
    main()
