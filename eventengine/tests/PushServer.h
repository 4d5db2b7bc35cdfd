#pragma once

#include "testkit/PyServer.h"

// A local HTTPS stand-in for the token and push-send endpoints (python3 ssl, certificate made
// by the test). Arguments: certificate, key, folder, mode ("ok"; "hang": reads the request and
// never answers). The token request's assertion goes to "<folder>/jwt.txt" (one line per
// request), the send request's Authorization header and body to "auth.txt" and "send.json".
// Answers carry a Content-Length body.
inline const char *const vs_szPushServer = R"PY(
import json, os, ssl, sys, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
cert, key, folder, mode = sys.argv[1:5]
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def answer(self, obj):
        body = json.dumps(obj).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if mode == "hang":
            time.sleep(60)
            return
        if self.path == "/token":
            form = urllib.parse.parse_qs(data.decode())
            assert form["grant_type"] == ["urn:ietf:params:oauth:grant-type:jwt-bearer"]
            with open(os.path.join(folder, "jwt.txt"), "a") as f:
                f.write(form["assertion"][0] + "\n")
            self.answer({"access_token": "tok-123", "expires_in": 3599, "token_type": "Bearer"})
        elif self.path == "/v1/projects/proj-1/messages:send":
            with open(os.path.join(folder, "auth.txt"), "w") as f:
                f.write(self.headers.get("Authorization", ""))
            with open(os.path.join(folder, "send.json"), "wb") as f:
                f.write(data)
            self.answer({"name": "projects/proj-1/messages/42"})
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print("READY", srv.server_address[1], flush=True)
srv.serve_forever()
)PY";
