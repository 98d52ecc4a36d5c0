#!/usr/bin/python3
"""Records what Dovecot answers to the IMAP commands of imap_session_fuzz,
in its order and with libetpan's tags, as seeds for the fuzz target:

  fuzz/record-seeds.py OUT_FOLDER

Starts the transport tests' mail servers in a folder of its own, seeds a
user, records, and stops them again."""
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "mail", "transport", "mailfixture.py")
USER = "fuzz@localhost"

COMMANDS = [
    f'LOGIN {USER} secret',
    'SELECT INBOX',
    'UID FETCH 1:3 (UID)',
    'UID FETCH 1,2,3 (UID ENVELOPE BODY.PEEK[HEADER.FIELDS (References)])',
    'UID FETCH 2 (UID BODY.PEEK[])',
    'UID SEARCH CHARSET UTF-8 ALL',
    'LIST "" *',
    'UID STORE 2 +FLAGS (\\Seen)',
    'LOGOUT',
]


def read_response(f, tag):
    """Everything up to and including the line tagged `tag`."""
    out = b""
    while True:
        line = f.readline()
        if not line:
            return out
        out += line
        stripped = line.rstrip(b"\r\n")
        if stripped.endswith(b"}") and b"{" in stripped:
            out += f.read(int(stripped[stripped.rindex(b"{") + 1:-1].rstrip(b"+")))
            continue
        if line.startswith(tag.encode() + b" "):
            return out


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    state = tempfile.mkdtemp(prefix="tarno-fuzz-seeds-")
    subprocess.run(["/usr/bin/python3", FIXTURE, "start", state], check=True)
    try:
        subprocess.run(["/usr/bin/python3", FIXTURE, "seed", state, USER, "INBOX", "3"], check=True)
        env = dict(l.split("=", 1) for l in open(os.path.join(state, "env")).read().split("\n") if "=" in l)
        conn = socket.create_connection(("127.0.0.1", int(env["IMAP_GOOD"])))
        f = conn.makefile("rwb", buffering=0)
        answers = [f.readline()]
        for i, command in enumerate(COMMANDS, 1):
            f.write(f"{i} {command}\r\n".encode())
            answers.append(read_response(f, str(i)))
        conn.close()
        whole = b"".join(answers)
        # Whole, in small and odd pieces, and cut after each answer.
        for name, first in (("session", 0xFF), ("session-pieces-7", 6), ("session-pieces-1", 0)):
            open(os.path.join(out_dir, name), "wb").write(bytes([first]) + whole)
        for n in range(1, len(answers)):
            open(os.path.join(out_dir, f"upto-{n:02d}"), "wb").write(bytes([0xFF]) + b"".join(answers[:n]))
    finally:
        subprocess.run(["/usr/bin/python3", FIXTURE, "stop", state], check=True)


if __name__ == "__main__":
    main(sys.argv[1])
