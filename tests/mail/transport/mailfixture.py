#!/usr/bin/python3
"""Mail servers for the transport tests, on 127.0.0.1 only.

  mailfixture.py start STATE     certificates, Dovecot instances and the SMTP sink
  mailfixture.py stop STATE      stops what start recorded, by PID
  mailfixture.py seed STATE USER FOLDER COUNT [--days-apart D] [--from-uid-date] [--shuffle] [--prefix P]
                                     [--seen-every N] [--flagged-every N]
  mailfixture.py imap STATE USER COMMAND ARGS...   a few imaplib steps for checks
  mailfixture.py spool STATE USER                  the spooled messages as JSON
  mailfixture.py private-start STATE NAME [IMAP IMAPS]   a Dovecot of one test's own over the
                                                   same mailboxes; prints its two ports
  mailfixture.py private-stop STATE NAME           stops it and waits until it is gone

Every user logs in with the password "secret" (anything else fails); each
test uses a user of its own, so tests share the servers without sharing mail.
STATE/env holds the ports and certificate paths as KEY=VALUE lines.
"""

import email
import email.policy
import email.utils
import imaplib
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import time

PASSWORD = "secret"
NOBODY = 65534


_issued = set()


def free_port():
    # Below the kernel's ephemeral range, so no test's own listener or
    # outgoing connection takes the port before the server binds it, and
    # never the same port twice in one start.
    import random
    while True:
        port = random.randint(20000, 32000)
        if port in _issued:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        _issued.add(port)
        return port


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_certs(d):
    os.makedirs(d, exist_ok=True)

    def ca(name):
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", f"/CN={name}", "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.pem",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def leaf_request(name, san):
        # Key, request and server extensions of a leaf; returns the extensions' path.
        ext = f"{d}/{name}.ext"
        with open(ext, "w") as f:
            f.write(f"subjectAltName={san}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\n")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", f"/CN={name}",
            "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr")
        return ext

    def leaf(name, ca_name, san):
        ext = leaf_request(name, san)
        run("openssl", "x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/{ca_name}.pem",
            "-CAkey", f"{d}/{ca_name}.key", "-CAcreateserial", "-days", "2", "-extfile", ext,
            "-out", f"{d}/{name}.pem")

    def expired_leaf(name, ca_name, san):
        # A leaf of the test CA whose validity ended yesterday: `openssl x509`
        # of OpenSSL 3.0 only counts days forward, `openssl ca` takes dates.
        import datetime
        now = datetime.datetime.now(datetime.timezone.utc)
        stamp = lambda t: t.strftime("%Y%m%d%H%M%SZ")
        db = f"{d}/{name}-ca"
        os.makedirs(f"{db}/new", exist_ok=True)
        open(f"{db}/index.txt", "w").close()
        with open(f"{db}/serial", "w") as f:
            f.write("1000\n")
        with open(f"{db}/ca.cnf", "w") as f:
            f.write(f"[ca]\ndefault_ca = here\n[here]\ndatabase = {db}/index.txt\nnew_certs_dir = {db}/new\n"
                    f"serial = {db}/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                    "[any]\ncommonName = supplied\n")
        ext = leaf_request(name, san)
        run("openssl", "ca", "-batch", "-config", f"{db}/ca.cnf", "-cert", f"{d}/{ca_name}.pem",
            "-keyfile", f"{d}/{ca_name}.key", "-in", f"{d}/{name}.csr", "-out", f"{d}/{name}.pem", "-notext",
            "-startdate", stamp(now - datetime.timedelta(days=10)),
            "-enddate", stamp(now - datetime.timedelta(days=1)), "-extfile", ext)
        shutil.rmtree(db)

    ca("ca")
    ca("ca2")
    leaf("localhost", "ca", "DNS:localhost,IP:127.0.0.1")
    leaf("otherhost", "ca", "DNS:mail.other.test")
    leaf("secondca", "ca2", "DNS:localhost,IP:127.0.0.1")
    expired_leaf("expired", "ca", "DNS:localhost,IP:127.0.0.1")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=localhost",
        "-keyout", f"{d}/selfsigned.key", "-out", f"{d}/selfsigned.pem",
        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-addext", "extendedKeyUsage=serverAuth")


DOVECOT_CONF = """\
instance_name = tarno-{name}
base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
info_log_path = {dir}/dovecot.log
auth_verbose = yes
listen = 127.0.0.1
protocols = imap
ssl = yes
ssl_cert = <{cert}
ssl_key = <{key}
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks =
default_login_user = dovenull
default_internal_user = dovecot
passdb {{
  driver = static
  args = password={password}
}}
userdb {{
  driver = static
  args = uid={uid} gid={uid} home={homes}/%u
}}
mail_location = maildir:~/Maildir:UTF-8
namespace inbox {{
  inbox = yes
  separator = /
  mailbox Sent {{
    special_use = \\Sent
    auto = create
  }}
  mailbox Drafts {{
    special_use = \\Drafts
    auto = create
  }}
  mailbox Trash {{
    special_use = \\Trash
    auto = create
  }}
  mailbox Junk {{
    special_use = \\Junk
    auto = create
  }}
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {imap}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {imaps}
    ssl = yes
  }}
  process_min_avail = 1
}}
service anvil {{
  chroot =
}}
service imap-login {{
  chroot =
}}
mail_max_userip_connections = 1000
"""


# A server that does not offer QRESYNC or CONDSTORE, over the same mailboxes.
NO_QRESYNC = ("imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE UIDPLUS MOVE CHILDREN "
              "NAMESPACE LIST-EXTENDED SPECIAL-USE LITERAL+ UNSELECT\n")


def start_dovecot(state, name, cert, homes, imap=0, imaps=0, extra=""):
    d = f"{state}/dovecot-{name}"
    os.makedirs(d, exist_ok=True)
    imap, imaps = imap or free_port(), imaps or free_port()
    conf = f"{d}/dovecot.conf"
    with open(conf, "w") as f:
        f.write(DOVECOT_CONF.format(name=name, dir=d, cert=f"{state}/certs/{cert}.pem",
                                    key=f"{state}/certs/{cert}.key", password=PASSWORD, uid=NOBODY,
                                    homes=homes, imap=imap, imaps=imaps) + extra)
    log = open(f"{d}/stderr.log", "w")
    p = subprocess.Popen(["dovecot", "-F", "-c", conf], stdout=log, stderr=log, start_new_session=True)
    return p.pid, imap, imaps


def wait_port(port, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.02)
    return False


def cmd_start(state):
    cmd_stop(state)
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    os.chmod(state, 0o755)
    make_certs(f"{state}/certs")
    for f in os.listdir(f"{state}/certs"):
        os.chmod(f"{state}/certs/{f}", 0o644)
    homes = f"{state}/homes"
    os.makedirs(homes)
    os.chown(homes, NOBODY, NOBODY)
    env = {"STATE": state, "CA": f"{state}/certs/ca.pem", "HOMES": homes}
    pids = []
    for name, cert, extra in (("good", "localhost", ""), ("otherhost", "otherhost", ""),
                              ("secondca", "secondca", ""), ("selfsigned", "selfsigned", ""),
                              ("expired", "expired", ""), ("noqresync", "localhost", NO_QRESYNC)):
        pid, imap, imaps = start_dovecot(state, name, cert, homes, extra=extra)
        pids.append(pid)
        env[f"IMAP_{name.upper()}"] = str(imap)
        env[f"IMAPS_{name.upper()}"] = str(imaps)
        env[f"DOVECOT_LOG_{name.upper()}"] = f"{state}/dovecot-{name}/dovecot.log"
    sink_ports = {k: free_port() for k in ("SMTP_STARTTLS", "SMTPS", "SMTP_PLAIN", "SMTP_NOLOGIN",
                                           "SMTPS_OTHERHOST", "SMTPS_SECONDCA", "SMTPS_SELFSIGNED",
                                           "SMTP_STARTTLS_SELFSIGNED", "SMTPS_EXPIRED", "SMTP_SIZE")}
    env.update({k: str(v) for k, v in sink_ports.items()})
    env["SPOOL"] = f"{state}/spool"
    env["SINK_LOG"] = f"{state}/sink.log"
    with open(f"{state}/sink.json", "w") as f:
        json.dump({"ports": sink_ports, "certs": f"{state}/certs", "spool": env["SPOOL"],
                   "log": env["SINK_LOG"]}, f)
    sink_log = open(f"{state}/sink.stderr", "w")
    sink = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mailsink.py"),
                             f"{state}/sink.json"], stdout=sink_log, stderr=sink_log, start_new_session=True)
    pids.append(sink.pid)
    with open(f"{state}/pids", "w") as f:
        f.write("\n".join(str(p) for p in pids) + "\n")
    ports = [int(env[k]) for k in env if k.startswith(("IMAP", "SMTP"))]
    for port in ports:
        if not wait_port(port):
            print(f"mailfixture: port {port} did not open", file=sys.stderr)
            cmd_stop(state)
            return 1
    with open(f"{state}/env.tmp", "w") as f:
        f.write("".join(f"{k}={v}\n" for k, v in env.items()))
    os.rename(f"{state}/env.tmp", f"{state}/env")
    return 0


def end_processes(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end = time.time() + 10
    for pid in pids:
        while time.time() < end:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
            try:
                with open(f"/proc/{pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        break
            except FileNotFoundError:
                break
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def private_pid_file(state, name):
    return f"{state}/dovecot-private-{name}/pid"


def cmd_stop(state):
    # A test that died leaves its own Dovecot running.
    if os.path.isdir(state):
        for entry in os.listdir(state):
            if entry.startswith("dovecot-private-"):
                cmd_private_stop(state, entry[len("dovecot-private-"):])
    path = f"{state}/pids"
    if not os.path.exists(path):
        return 0
    end_processes([int(x) for x in open(path).read().split()])
    os.remove(path)
    return 0


def cmd_private_start(state, name, imap=0, imaps=0):
    pid, imap, imaps = start_dovecot(state, f"private-{name}", "localhost", read_env(state)["HOMES"], imap, imaps)
    with open(private_pid_file(state, name), "w") as f:
        f.write(f"{pid}\n")
    if not (wait_port(imap) and wait_port(imaps)):
        print(f"mailfixture: Dovecot private-{name} did not open its ports", file=sys.stderr)
        cmd_private_stop(state, name)
        return 1
    print(imap, imaps)
    return 0


def cmd_private_stop(state, name):
    path = private_pid_file(state, name)
    if not os.path.exists(path):
        return 0
    end_processes([int(x) for x in open(path).read().split()])
    os.remove(path)
    return 0


def read_env(state):
    return dict(line.rstrip("\n").split("=", 1) for line in open(f"{state}/env"))


def maildir_path(env, user, folder):
    base = f"{env['HOMES']}/{user}/Maildir"
    if folder != "INBOX":
        base += "/." + folder.replace("/", ".")
    return base


def make_message(i, date, sender="Sender %d <sender%d@example.com>", to="me@localhost", extra="", prefix=""):
    s = sender % (i, i) if "%d" in sender else sender
    return (f"From: {s}\r\nTo: {to}\r\nSubject: {prefix}Message {i}\r\n"
            f"Date: {email.utils.format_datetime(date)}\r\nMessage-ID: <m{i}@example.com>\r\n{extra}"
            f"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nBody of message {i}.\r\n").encode()


def cmd_seed(state, user, folder, count, days_apart=0.0, shuffle=False, prefix="", seen_every=0, flagged_every=0):
    """Writes COUNT messages straight into the user's Maildir (newest last,
    or with --shuffle in an order that is not the date order); with
    --seen-every N every Nth message is stored \\Seen, with --flagged-every N
    \\Flagged."""
    import datetime
    import random
    env = read_env(state)
    home = f"{env['HOMES']}/{user}"
    base = maildir_path(env, user, folder)
    for sub in ("cur", "new", "tmp"):
        os.makedirs(f"{base}/{sub}", exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    stamp = int(time.time())
    ages = list(range(count))
    if shuffle:
        random.Random(count).shuffle(ages)
    for i in range(1, count + 1):
        age = ages[i - 1] if shuffle else count - i
        date = now - datetime.timedelta(days=days_apart * age, minutes=age)
        flags = ("F" if flagged_every and i % flagged_every == 0 else "") + \
                ("S" if seen_every and i % seen_every == 0 else "")
        name = f"{stamp}.M{i:07d}P1.tarno:2,{flags}"
        with open(f"{base}/cur/{name}", "wb") as f:
            f.write(make_message(i, date, prefix=prefix))
    for root, dirs, files in os.walk(home):
        os.chown(root, NOBODY, NOBODY)
        for f in files:
            os.chown(os.path.join(root, f), NOBODY, NOBODY)
    return 0


def imap_login(state, user):
    env = read_env(state)
    ctx = ssl.create_default_context(cafile=env["CA"])
    m = imaplib.IMAP4_SSL("localhost", int(env["IMAPS_GOOD"]), ssl_context=ctx)
    m.login(user, PASSWORD)
    return m


def cmd_imap(state, user, command, args):
    m = imap_login(state, user)
    out = None
    if command == "create":
        for name in args:
            typ, data = m.create(name)
            if typ != "OK":
                raise SystemExit(f"create {name}: {data}")
    elif command == "delete":
        for name in args:
            typ, data = m.delete(name)
            if typ != "OK":
                raise SystemExit(f"delete {name}: {data}")
    elif command in ("append", "append-seen"):
        # append FOLDER FILE...: raw messages from files; append-seen stores
        # them already read, as a client that read them elsewhere leaves them
        folder = args[0]
        flags = r"(\Seen)" if command == "append-seen" else None
        for path in args[1:]:
            with open(path, "rb") as f:
                typ, data = m.append(folder, flags, None, f.read())
            if typ != "OK":
                raise SystemExit(f"append: {data}")
    elif command == "flags":
        # flags FOLDER UID: the flags of one message
        m.select(args[0], readonly=True)
        typ, data = m.uid("FETCH", args[1], "(FLAGS)")
        out = data[0].decode() if data and data[0] else ""
    elif command == "store":
        # store FOLDER UID +FLAGS|-FLAGS FLAG...: flags set by another client
        m.select(args[0])
        typ, data = m.uid("STORE", args[1], args[2], "(" + " ".join(args[3:]) + ")")
        if typ != "OK":
            raise SystemExit(f"store: {data}")
    elif command == "expunge":
        m.select(args[0])
        m.uid("STORE", args[1], "+FLAGS.SILENT", r"(\Deleted)")
        m.expunge()
    elif command == "move":
        # move FOLDER UIDS TARGET: UID MOVE
        m.select(args[0])
        typ, data = m.uid("MOVE", args[1], args[2])
        if typ != "OK":
            raise SystemExit(f"move: {data}")
    elif command == "copy-expunge":
        # copy-expunge FOLDER UIDS TARGET: a move as clients without MOVE make it
        m.select(args[0])
        typ, data = m.uid("COPY", args[1], args[2])
        if typ != "OK":
            raise SystemExit(f"copy: {data}")
        m.uid("STORE", args[1], "+FLAGS.SILENT", r"(\Deleted)")
        m.expunge()
    elif command == "uidvalidity":
        m.select(args[0], readonly=True)
        out = m.response("UIDVALIDITY")[1][0].decode()
    elif command == "search":
        # search FOLDER CRITERION...: the UIDs that UID SEARCH gives
        m.select(args[0], readonly=True)
        typ, data = m.uid("SEARCH", None, *args[1:])
        out = data[0].decode()
    elif command == "uids":
        m.select(args[0], readonly=True)
        typ, data = m.uid("SEARCH", None, "ALL")
        out = data[0].decode()
    m.logout()
    if out is not None:
        print(out)
    return 0


def cmd_spool(state, user):
    env = read_env(state)
    d = env["SPOOL"]
    result = []
    if os.path.isdir(d):
        for name in sorted(os.listdir(d)):
            if not name.endswith(".json"):
                continue
            meta = json.load(open(f"{d}/{name}"))
            if user and meta["mail_from"] != user:
                continue
            raw = open(f"{d}/{name[:-5]}.eml", "rb").read()
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            entry = {"mail_from": meta["mail_from"], "rcpt": meta["rcpt"], "port": meta["port"],
                     "headers": [[k, str(v)] for k, v in msg.items()],
                     "raw_headers": [[k, v] for k, v in email.message_from_bytes(raw).items()],
                     "max_line": max((len(l) for l in raw.split(b"\r\n")), default=0),
                     # The addresses of each recipient header as the parser reads them.
                     "addresses": {h.lower(): [a for _, a in email.utils.getaddresses(msg.get_all(h, []))]
                                   for h in ("To", "Cc")},
                     "parts": []}
            for part in msg.walk():
                if part.get_content_type() == "message/rfc822":
                    # An attached message; its own parts follow it.
                    inner = part.get_payload(0)
                    entry["parts"].append({"type": "message/rfc822", "filename": part.get_filename(),
                                           "cte": part.get("Content-Transfer-Encoding"),
                                           "subject": str(inner["subject"])})
                if part.is_multipart():
                    continue
                payload = part.get_payload(decode=True) or b""
                entry["parts"].append({"type": part.get_content_type(),
                                       "filename": part.get_filename(),
                                       "cte": part.get("Content-Transfer-Encoding"),
                                       "hex": payload.hex(),
                                       "text": payload.decode("utf-8", "replace")})
            result.append(entry)
    print(json.dumps(result, ensure_ascii=False))
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cmd, state = argv[1], os.path.abspath(argv[2])
    if cmd == "start":
        return cmd_start(state)
    if cmd == "stop":
        return cmd_stop(state)
    if cmd == "seed":
        days = 0.0
        if "--days-apart" in argv:
            days = float(argv[argv.index("--days-apart") + 1])
        prefix = argv[argv.index("--prefix") + 1] if "--prefix" in argv else ""
        every = lambda flag: int(argv[argv.index(flag) + 1]) if flag in argv else 0
        return cmd_seed(state, argv[3], argv[4], int(argv[5]), days, "--shuffle" in argv, prefix,
                        every("--seen-every"), every("--flagged-every"))
    if cmd == "imap":
        return cmd_imap(state, argv[3], argv[4], argv[5:])
    if cmd == "spool":
        return cmd_spool(state, argv[3] if len(argv) > 3 else "")
    if cmd == "private-start":
        return cmd_private_start(state, argv[3], *(int(p) for p in argv[4:6]))
    if cmd == "private-stop":
        return cmd_private_stop(state, argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
