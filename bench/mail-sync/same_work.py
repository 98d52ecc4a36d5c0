#!/usr/bin/python3
"""The server work of mail_sync_bench's first load and full sync, asked by a
minimal client: Python's imaplib, the same commands in the same order, with
nothing done with the answers. What it takes is what the work itself costs
on this Dovecot, whoever asks for it.

  same_work.py STATE USER

The first load: one session (connect with TLS, login, SELECT INBOX), UID
SEARCH CHARSET UTF-8 SINCE a year ago, the newest 1,000 of the answer in
two UID FETCHes of 500 (UID ENVELOPE FLAGS and the References and
Content-Type fields); the other messages in batches of 50, each on a fresh
session of its own (connect, login, SELECT, the same UID FETCH, LOGOUT), one
after another from before the first load's fetch, as the service runs them
with its pauses at zero. Prints "key value" lines.
"""

import datetime
import imaplib
import ssl
import sys
import threading
import time

FIRST_LOAD = 1000
HEADER_BATCH = 500
BACKGROUND_BATCH = 50
ITEMS = "(UID ENVELOPE FLAGS BODY.PEEK[HEADER.FIELDS (References Content-Type)])"


def main(state, user):
    env = dict(line.split("=", 1) for line in open(f"{state}/env").read().split())
    ctx = ssl.create_default_context(cafile=env["CA"])
    port = int(env["IMAPS_GOOD"])

    def session():
        m = imaplib.IMAP4_SSL("localhost", port, ssl_context=ctx)
        m.login(user, "secret")
        typ, _ = m.select("INBOX")
        if typ != "OK":
            raise RuntimeError("SELECT failed")
        return m

    def fetch(m, uids):
        typ, _ = m.uid("FETCH", ",".join(str(u) for u in uids), ITEMS)
        if typ != "OK":
            raise RuntimeError("FETCH failed")

    started = time.perf_counter()
    first = session()
    since = (datetime.date.today() - datetime.timedelta(days=365)).strftime("%d-%b-%Y")
    typ, found = first.uid("SEARCH", "CHARSET", "UTF-8", "SINCE", since)
    if typ != "OK":
        raise RuntimeError("SEARCH failed")
    uids = sorted((int(u) for u in found[0].split()), reverse=True)
    newest, rest = uids[:FIRST_LOAD], uids[FIRST_LOAD:]

    def background():
        for at in range(0, len(rest), BACKGROUND_BATCH):
            m = session()
            fetch(m, rest[at:at + BACKGROUND_BATCH])
            m.logout()

    worker = threading.Thread(target=background)
    worker.start()
    for at in range(0, len(newest), HEADER_BATCH):
        fetch(first, newest[at:at + HEADER_BATCH])
    first_load = time.perf_counter() - started
    first.logout()
    worker.join()
    full = time.perf_counter() - started
    print(f"first_load_ms_per_message {first_load * 1000 / max(1, len(newest)):.4f}")
    print(f"full_sync_seconds {full:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
