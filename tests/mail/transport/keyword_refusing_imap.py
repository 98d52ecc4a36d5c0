#!/usr/bin/env python3
"""A scripted IMAP server on 127.0.0.1 for one client at a time: it logs in
anyone, has INBOX with three messages, lists PERMANENTFLAGS without \\* and
answers every UID STORE with NO, as a server does that takes no keywords and
keeps flags read-only. Prints its port, then serves until killed. Each
command received is appended to the file named by the first argument."""
import socket
import sys
import threading

LOG = sys.argv[1] if len(sys.argv) > 1 else None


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
        if command == "CAPABILITY":
            send("* CAPABILITY IMAP4rev1 AUTH=PLAIN")
            send(tag + " OK CAPABILITY completed")
        elif command == "LOGIN":
            send(tag + " OK [CAPABILITY IMAP4rev1] Logged in")
        elif command in ("SELECT", "EXAMINE"):
            send("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)")
            send("* OK [PERMANENTFLAGS (\\Answered \\Deleted \\Seen \\Draft)] Limited")
            send("* 3 EXISTS")
            send("* 0 RECENT")
            send("* OK [UIDVALIDITY 1] UIDs valid")
            send("* OK [UIDNEXT 4] Predicted next UID")
            send(tag + " OK [READ-WRITE] Select completed")
        elif command == "UID" and len(words) > 1 and words[1].upper() == "STORE":
            if "\\" in rest.split("(", 1)[-1]:
                send(tag + " NO [CANNOT] Flags are read-only here")
            else:
                send(tag + " NO [CANNOT] Keywords are not supported here")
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
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
