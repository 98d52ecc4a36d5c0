#!/usr/bin/env python3
"""A scripted IMAP server on 127.0.0.1 that logs in anyone and has INBOX
with COUNT messages (UIDs 1..COUNT, three unless --messages COUNT):

  scripted_imap.py [LOG] [--messages COUNT] [--refuse-fetch UID]

It lists PERMANENTFLAGS without \\* and answers every UID STORE with NO, as a
server does that takes no keywords and keeps flags read-only. UID SEARCH
answers every UID whatever its key; UID FETCH answers UID and ENVELOPE, or NO
when its set holds the --refuse-fetch UID. Prints its port, then serves until
killed or until its standard input closes (the test that started it ended,
however it ended). Each command received is appended to the file LOG."""
import email.utils
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from loopback_server import serve_forever  # noqa: E402


def option(name, default):
    return int(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


LOG = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else None
COUNT = option("--messages", 3)
REFUSED = option("--refuse-fetch", 0)
DATE = email.utils.formatdate(usegmt=True)


def uid_set(text):
    uids = set()
    for part in text.split(","):
        first, _, last = part.partition(":")
        low = int(first)
        high = COUNT if last == "*" else int(last or first)
        uids.update(range(min(low, high), max(low, high) + 1))
    return sorted(u for u in uids if 1 <= u <= COUNT)


def envelope(uid):
    return (f'("{DATE}" "Message {uid}" (("Sender {uid}" NIL "sender{uid}" "example.com")) NIL NIL '
            f'((NIL NIL "me" "localhost")) NIL NIL NIL "<m{uid}@example.com>")')


def serve(conn):
    f = conn.makefile("rwb", buffering=0)

    def send(line):
        f.write(line.encode() + b"\r\n")

    send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] scripted server ready")
    for raw in f:
        line = raw.decode(errors="replace").rstrip("\r\n")
        if LOG:
            with open(LOG, "a") as log:
                log.write(line + "\n")
        tag, _, rest = line.partition(" ")
        command = rest.split(" ", 1)[0].upper()
        words = rest.split()
        sub = words[1].upper() if command == "UID" and len(words) > 1 else ""
        if command == "CAPABILITY":
            send("* CAPABILITY IMAP4rev1 AUTH=PLAIN")
            send(tag + " OK CAPABILITY completed")
        elif command == "LOGIN":
            send(tag + " OK [CAPABILITY IMAP4rev1] Logged in")
        elif command in ("SELECT", "EXAMINE"):
            send("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)")
            send("* OK [PERMANENTFLAGS (\\Answered \\Deleted \\Seen \\Draft)] Limited")
            send(f"* {COUNT} EXISTS")
            send("* 0 RECENT")
            send("* OK [UIDVALIDITY 1] UIDs valid")
            send(f"* OK [UIDNEXT {COUNT + 1}] Predicted next UID")
            send(tag + " OK [READ-WRITE] Select completed")
        elif sub == "STORE":
            if "\\" in rest.split("(", 1)[-1]:
                send(tag + " NO [CANNOT] Flags are read-only here")
            else:
                send(tag + " NO [CANNOT] Keywords are not supported here")
        elif sub == "SEARCH":
            send("* SEARCH " + " ".join(str(u) for u in range(1, COUNT + 1)))
            send(tag + " OK Search completed")
        elif sub == "FETCH" and len(words) > 2:
            uids = uid_set(words[2])
            if REFUSED in uids:
                send(tag + " NO Fetch refused")
                continue
            for uid in uids:
                send(f"* {uid} FETCH (UID {uid} ENVELOPE {envelope(uid)})")
            send(tag + " OK Fetch completed")
        elif command == "NOOP":
            send(tag + " OK NOOP completed")
        elif command == "LOGOUT":
            send("* BYE Logging out")
            send(tag + " OK Logout completed")
            break
        else:
            send(tag + " BAD Unknown command")
    conn.close()


def main():
    serve_forever(serve, 8)


if __name__ == "__main__":
    main()
