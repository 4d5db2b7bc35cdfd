#pragma once

// A small FTP server speaking explicit TLS (AUTH TLS, PBSZ, PROT P) with a certificate made by
// the test, on python's own ssl module: passive data connections, secured when PROT P is in
// force. User "cam" with password "pw" writes below the root; every completed upload is noted
// in "<root>.stor" with whether the control and data channels ran over TLS.
inline const char *const vs_szFtpsServer = R"PY(
import os, socket, ssl, sys, threading
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(root, exist_ok=True)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)

def serve(conn):
    f = conn.makefile("rb")
    state = {"tls": False, "prot": False, "user": None, "ok": False, "cwd": "/", "pasv": None}
    def send(line):
        conn.sendall((line + "\r\n").encode())
    def local(path):
        full = os.path.normpath(os.path.join(state["cwd"], path))
        return full, os.path.join(root, full.lstrip("/"))
    send("220 ready")
    while True:
        line = f.readline()
        if not line:
            break
        cmd, _, arg = line.decode().strip().partition(" ")
        cmd = cmd.upper()
        if cmd == "AUTH" and arg.upper() in ("TLS", "SSL"):
            send("234 go ahead")
            conn = ctx.wrap_socket(conn, server_side=True)
            f = conn.makefile("rb")
            state["tls"] = True
        elif cmd == "USER":
            state["user"] = arg
            send("331 password")
        elif cmd == "PASS":
            state["ok"] = state["user"] == "cam" and arg == "pw"
            send("230 logged in" if state["ok"] else "530 no")
        elif not state["ok"] and cmd != "QUIT":
            send("530 log in first")
        elif cmd == "PBSZ":
            send("200 PBSZ=0")
        elif cmd == "PROT":
            state["prot"] = arg.upper() == "P"
            send("200 protection set")
        elif cmd == "PWD":
            send('257 "%s"' % state["cwd"])
        elif cmd == "CWD":
            full, path = local(arg)
            if os.path.isdir(path):
                state["cwd"] = full
                send("250 ok")
            else:
                send("550 no such folder")
        elif cmd == "MKD":
            full, path = local(arg)
            os.makedirs(path, exist_ok=True)
            send('257 "%s" made' % full)
        elif cmd == "TYPE":
            send("200 type set")
        elif cmd in ("EPSV", "PASV"):
            lst = socket.socket()
            lst.bind(("127.0.0.1", 0))
            lst.listen(1)
            state["pasv"] = lst
            port = lst.getsockname()[1]
            send("229 passive (|||%d|)" % port if cmd == "EPSV" else
                 "227 passive (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif cmd == "STOR" and state["pasv"]:
            full, path = local(arg)
            send("150 send it")
            data, _ = state["pasv"].accept()
            state["pasv"].close()
            state["pasv"] = None
            if state["prot"]:
                data = ctx.wrap_socket(data, server_side=True)
            with open(path, "wb") as out:
                while True:
                    chunk = data.recv(65536)
                    if not chunk:
                        break
                    out.write(chunk)
            data.close()
            with open(root + ".stor", "a") as log:
                log.write("%s control=%d data=%d\n" % (full.lstrip("/"), int(state["tls"]), int(state["prot"])))
            send("226 stored")
        elif cmd == "QUIT":
            send("221 bye")
            break
        else:
            send("502 not here")
    conn.close()

def run(conn):
    try:
        serve(conn)
    except Exception:
        conn.close()

lst = socket.socket()
lst.bind(("127.0.0.1", 0))
lst.listen(8)
print("READY", lst.getsockname()[1], flush=True)
while True:
    c, _ = lst.accept()
    threading.Thread(target=run, args=(c,), daemon=True).start()
)PY";
