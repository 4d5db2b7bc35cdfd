#!/usr/bin/python3
"""A loopback SMTP server for the tests and benchmarks (Debian's aiosmtpd).

Every accepted message is written whole to <spool>/msg-<n>.eml; every session event goes
as one JSON line to <spool>/events.jsonl:
  {"ev": "ehlo", "name": ...}      greeting name of EHLO or HELO
  {"ev": "starttls"}               the connection switched to TLS
  {"ev": "auth", "mech": ..., "user": ..., "ok": bool, "tls": bool}
  {"ev": "mail", "from": ..., "rcpt": [...], "file": ..., "tls": bool, "user": ...}
  {"ev": "rcpt", "to": ..., "code": N}  every RCPT command and the code it was answered
Prints "READY <port>" once it listens on 127.0.0.1.

  smtpsink.py SPOOL [--starttls CERT KEY] [--auth USER:PASS]
              [--delay SECONDS] [--reject-rcpt TEXT] [--rcpt-answers CODES] [--quiet]

--rcpt-answers 550,451,451 answers the first RCPT commands with these codes in turn (a 5xx
refuses, a 4xx asks to try later), every later one with 250.
"""
import argparse
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    ap = argparse.ArgumentParser()
    ap.add_argument("spool")
    ap.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--auth")
    ap.add_argument("--delay", type=float, default=0.0)
    ap.add_argument("--reject-rcpt")
    ap.add_argument("--rcpt-answers", default="")
    ap.add_argument("--quiet", action="store_true", help="no events file, messages only")
    a = ap.parse_args()
    os.makedirs(a.spool, exist_ok=True)
    events = None if a.quiet else open(os.path.join(a.spool, "events.jsonl"), "a", buffering=1)
    count = [0]
    rcpt_answers = [int(c) for c in a.rcpt_answers.split(",") if c.strip()]
    texts = {4: "4.3.0 Mailbox busy, try again later", 5: "5.1.1 Mailbox unavailable"}

    def event(**kw):
        if events:
            events.write(json.dumps(kw) + "\n")

    def context(pair):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(pair[0], pair[1])
        return ctx

    def is_tls(server, session):
        return session.ssl is not None

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            session.host_name = hostname
            event(ev="ehlo", name=hostname)
            return responses

        async def handle_HELO(self, server, session, envelope, hostname):
            session.host_name = hostname
            event(ev="ehlo", name=hostname)
            return "250 {}".format(server.hostname)

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if a.reject_rcpt and a.reject_rcpt in address:
                event(ev="rcpt", to=address, code=550)
                return "550 5.1.1 Recipient refused"
            if rcpt_answers:
                code = rcpt_answers.pop(0)
                if code != 250:
                    event(ev="rcpt", to=address, code=code)
                    return "%d %s" % (code, texts.get(code // 100, "Refused"))
            event(ev="rcpt", to=address, code=250)
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if a.delay:
                await asyncio.sleep(a.delay)
            count[0] += 1
            path = os.path.join(a.spool, "msg-%d.eml" % count[0])
            with open(path + ".part", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            os.replace(path + ".part", path)
            user = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None
            event(ev="mail", **{"from": envelope.mail_from}, rcpt=envelope.rcpt_tos, file=path,
                  tls=is_tls(server, session), user=user)
            return "250 OK"

        async def handle_STARTTLS(self, server, session, envelope):
            event(ev="starttls")
            return True

    want_user, want_pass = (a.auth.split(":", 1) + [""])[:2] if a.auth else (None, None)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == want_user and \
            auth_data.password.decode() == want_pass
        user = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else None
        event(ev="auth", mech=mechanism, user=user, ok=ok, tls=is_tls(server, session))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    def factory():
        kw = dict(hostname="sink.test", decode_data=False, auth_require_tls=False)
        if a.auth:
            kw["authenticator"] = authenticator
        if a.starttls:
            kw["tls_context"] = context(a.starttls)
        smtp = SMTP(Handler(), **kw)
        return smtp

    async def run():
        loop = asyncio.get_running_loop()
        srv = await loop.create_server(factory, "127.0.0.1", 0)
        print("READY", srv.sockets[0].getsockname()[1], flush=True)
        async with srv:
            await srv.serve_forever()

    try:
        asyncio.run(run())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
