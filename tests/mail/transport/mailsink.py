#!/usr/bin/python3
"""An SMTP sink for the transport tests: every accepted message is written to
the spool as <n>.eml (the DATA bytes) and <n>.json (envelope), by rename.
Ports (all on 127.0.0.1): STARTTLS required, implicit TLS, plain with AUTH,
plain with AUTH LOGIN refused, and implicit TLS (or STARTTLS) with
certificates a client must refuse. Each AUTH attempt is logged to the log
file as "AUTH <port> <mechanism>", each MAIL FROM as "MAIL <port>". One
plain port announces a SIZE of 1 MiB."""

import asyncio
import itertools
import json
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, SMTP

PASSWORD = b"secret"
# Accepted here but not by Dovecot, for a test with one good stage of two.
SMTP_ONLY_PASSWORD = b"smtp-only"
counter = itertools.count(1)
lock = threading.Lock()


def main():
    cfg = json.load(open(sys.argv[1]))
    certs, spool, log_path = cfg["certs"], cfg["spool"], cfg["log"]
    os.makedirs(spool, exist_ok=True)

    def log(line):
        with lock, open(log_path, "a") as f:
            f.write(line + "\n")

    class Handler:
        def __init__(self, port):
            self.port = port

        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            log(f"MAIL {self.port}")
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            n = next(counter)
            base = f"{spool}/{os.getpid()}-{n:06d}"
            with open(base + ".eml.tmp", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            os.rename(base + ".eml.tmp", base + ".eml")
            with open(base + ".json.tmp", "w") as f:
                json.dump({"mail_from": envelope.mail_from, "rcpt": envelope.rcpt_tos, "port": self.port}, f)
            os.rename(base + ".json.tmp", base + ".json")
            return "250 OK"

    def authenticator(port, refuse_login):
        def check(server, session, envelope, mechanism, auth_data):
            log(f"AUTH {port} {mechanism}")
            if refuse_login and mechanism == "LOGIN":
                return AuthResult(success=False, handled=False)
            password = getattr(auth_data, "password", b"")
            if isinstance(password, str):
                password = password.encode()
            # Not handled: aiosmtpd then answers a refusal with 535 itself.
            return AuthResult(success=password in (PASSWORD, SMTP_ONLY_PASSWORD), handled=False,
                              auth_data=auth_data)
        return check

    def context(name):
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(f"{certs}/{name}.pem", f"{certs}/{name}.key")
        return ctx

    ports = cfg["ports"]
    controllers = []

    def add(port, **kw):
        c = Controller(Handler(port), hostname="127.0.0.1", port=port, server_hostname="localhost",
                       authenticator=authenticator(port, kw.pop("refuse_login", False)), **kw)
        c.start()
        controllers.append(c)

    add(ports["SMTP_STARTTLS"], tls_context=context("localhost"), require_starttls=True)
    add(ports["SMTPS"], ssl_context=context("localhost"), auth_require_tls=False)
    add(ports["SMTP_PLAIN"], auth_require_tls=False)
    add(ports["SMTP_NOLOGIN"], auth_require_tls=False, refuse_login=True)
    add(ports["SMTPS_OTHERHOST"], ssl_context=context("otherhost"), auth_require_tls=False)
    add(ports["SMTPS_SECONDCA"], ssl_context=context("secondca"), auth_require_tls=False)
    add(ports["SMTPS_SELFSIGNED"], ssl_context=context("selfsigned"), auth_require_tls=False)
    add(ports["SMTP_STARTTLS_SELFSIGNED"], tls_context=context("selfsigned"), require_starttls=True)
    add(ports["SMTPS_EXPIRED"], ssl_context=context("expired"), auth_require_tls=False)
    # EHLO announces "SIZE 1048576".
    add(ports["SMTP_SIZE"], auth_require_tls=False, data_size_limit=1024 * 1024)
    threading.Event().wait()


if __name__ == "__main__":
    main()
