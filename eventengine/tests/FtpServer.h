#pragma once

#include "testkit/PyServer.h"

// A real FTP server on 127.0.0.1 (pyftpdlib): user "cam" with password "pw" writes below the
// root; every completed upload is appended to "<root>.stor" as one line with its path.
inline const char *const vs_szEventFtpServer = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root = sys.argv[1]
os.makedirs(root, exist_ok=True)
auth = DummyAuthorizer()
auth.add_user("cam", "pw", root, perm="elradfmw")
class H(FTPHandler):
    def on_file_received(self, file):
        with open(root + ".stor", "a") as f:
            f.write(os.path.relpath(file, root) + "\n")
H.authorizer = auth
H.auth_failed_timeout = 0.1
srv = FTPServer(("127.0.0.1", 0), H)
print("READY", srv.address[1], flush=True)
srv.serve_forever()
)PY";
