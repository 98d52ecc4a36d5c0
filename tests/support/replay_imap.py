#!/usr/bin/python3
"""A fake IMAP server on 127.0.0.1 that replays scripted answers:

  replay_imap.py SCRIPT.json [--tls] [--log FILE]

SCRIPT holds {"greeting": TEXT, "answers": {COMMAND: [TEXT, ...]},
"silent": BOOL, "slow": SECONDS}. COMMAND is the command's name ("LOGIN", "SELECT", "UID
FETCH", ...), or the name, "/" and a text the command line must hold ("UID
FETCH/ENVELOPE"; the longest such text wins); its answers are used in turn, over all connections, the last one again for every
later command of that name. In a TEXT, "{tag}" is the command's tag and a
trailing "<close>" closes the connection after the bytes before it (a
server that goes away in mid-answer). Commands without a script get a
plain answer of a well-behaved server. "silent" accepts connections and
never sends a byte. "slow" waits that long before each answer and the
greeting. --tls speaks TLS from the first byte with a
certificate of its own that nobody trusts. Prints its port, then serves
until its standard input closes. Each command line received is appended to
the --log FILE."""
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback_server import serve_forever  # noqa: E402

SCRIPT = json.load(open(sys.argv[1]))
LOG = sys.argv[sys.argv.index("--log") + 1] if "--log" in sys.argv else None
TLS = "--tls" in sys.argv
# Answers are used in turn over all connections (each operation opens one).
USED = {}
LOCK = threading.Lock()

DEFAULTS = {
    "CAPABILITY": "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n",
    "LOGIN": "{tag} OK Logged in\r\n",
    "SELECT": ("* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
               "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] ok\r\n"
               "* 3 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n* OK [UIDNEXT 4] ok\r\n"
               "{tag} OK [READ-WRITE] Select completed\r\n"),
    "LOGOUT": "* BYE bye\r\n{tag} OK Logout completed\r\n",
}


def serve(conn):
    if SCRIPT.get("silent"):
        conn.recv(1 << 20)  # until the client gives up
        conn.close()
        return
    if TLS:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
        try:
            conn = context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            conn.close()
            return
    def send(text):
        time.sleep(SCRIPT.get("slow", 0))
        close = text.endswith("<close>")
        if close:
            text = text[: -len("<close>")]
        try:
            conn.sendall(text.encode("utf-8", "surrogateescape"))
        except OSError:  # the client went away (a refused certificate)
            return True
        return close

    if send(SCRIPT.get("greeting", "* OK scripted server ready\r\n")):
        conn.close()
        return
    buffer = b""
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            break
        if not data:
            break
        buffer += data
        while b"\r\n" in buffer:
            raw, buffer = buffer.split(b"\r\n", 1)
            line = raw.decode("utf-8", "replace")
            if LOG:
                with open(LOG, "a") as log:
                    log.write(line + "\n")
            tag, _, rest = line.partition(" ")
            words = rest.split()
            name = words[0].upper() if words else ""
            if name == "UID" and len(words) > 1:
                name += " " + words[1].upper()
            keys = [k for k in SCRIPT.get("answers", {})
                    if k.partition("/")[0] == name and k.partition("/")[2] in rest]
            if keys:
                key = max(keys, key=lambda k: len(k.partition("/")[2]))
                answers = SCRIPT["answers"][key]
                with LOCK:
                    n = USED.get(key, 0)
                    USED[key] = n + 1
                text = answers[min(n, len(answers) - 1)]
            else:
                text = DEFAULTS.get(name, "{tag} OK done\r\n")
            if send(text.replace("{tag}", tag)):
                conn.close()
                return
            if name == "LOGOUT":
                conn.close()
                return
    conn.close()


def main():
    global CERT, KEY
    if TLS:
        folder = tempfile.mkdtemp(prefix="tarno-replay-")
        CERT, KEY = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                        "-days", "2", "-keyout", KEY, "-out", CERT], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    serve_forever(serve, 16)


if __name__ == "__main__":
    main()
