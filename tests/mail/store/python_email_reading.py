#!/usr/bin/python3
"""What Python's e-mail parser (policy.default) reads from raw messages.

  python_email_reading.py FILE...

Prints a JSON array, one object per file: "subject", "text" and "html" (the
plain and HTML bodies get_body finds, or null) and "messages", the attached
messages (message/rfc822 parts, not looked into) in MIME order, each with
its "filename" (or null), "subject" and "text"; "from", "to" and "cc", lists
of [display name, address]; "date", seconds since the epoch (a date without
a zone taken as UTC) or null; "message_id" as the header stands, or null;
"attachments", the leaf parts that are not the two bodies, each with its
"filename" (or null), "type" and "size" (decoded bytes; null for an
attached message, which has its "subject" instead).

The "big5" labels are read with the Big5-HKSCS table, as browsers and mail
clients do; Python's own big5 codec places the kana elsewhere.
"""

import datetime
import email
import email.policy
import encodings.aliases
import json
import sys

for label in ("big5", "x_x_big5", "cn_big5", "csbig5"):
    encodings.aliases.aliases[label] = "big5hkscs"


def body(msg, kind):
    part = msg.get_body(preferencelist=(kind,))
    return None if part is None else part.get_content()


def attached_messages(part, found):
    if part.get_content_type() == "message/rfc822":
        inner = part.get_payload(0)
        found.append({"filename": part.get_filename(),
                      "subject": None if inner["subject"] is None else str(inner["subject"]),
                      "text": body(inner, "plain")})
    elif part.is_multipart():
        for child in part.get_payload():
            attached_messages(child, found)
    return found


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def date(msg):
    header = msg["date"]
    when = None if header is None else header.datetime
    if when is None:
        return None
    if when.tzinfo is None:
        when = when.replace(tzinfo=datetime.timezone.utc)
    return int(when.timestamp())


def leaves(part, found):
    if part.is_multipart() and part.get_content_type() != "message/rfc822":
        for child in part.get_payload():
            leaves(child, found)
    else:
        found.append(part)
    return found


def attachments(msg):
    bodies = [msg.get_body(preferencelist=(kind,)) for kind in ("plain", "html")]
    found = []
    for part in leaves(msg, []):
        if any(part is b for b in bodies):
            continue
        if part.get_content_type() == "message/rfc822":
            inner = part.get_payload(0)
            found.append({"filename": part.get_filename(), "type": "message/rfc822", "size": None,
                          "subject": None if inner["subject"] is None else str(inner["subject"])})
            continue
        payload = part.get_payload(decode=True) or b""
        found.append({"filename": part.get_filename(), "type": part.get_content_type(), "size": len(payload)})
    return found


def read(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    return {"subject": None if msg["subject"] is None else str(msg["subject"]),
            "text": body(msg, "plain"),
            "html": body(msg, "html"),
            "messages": attached_messages(msg, []),
            "from": addresses(msg, "from"),
            "to": addresses(msg, "to"),
            "cc": addresses(msg, "cc"),
            "date": date(msg),
            "message_id": None if msg["message-id"] is None else str(msg["message-id"]),
            "attachments": attachments(msg)}


def shown(value):
    """Header bytes Python could not decode stay in its strings as surrogate
    escapes; they show as U+FFFD."""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    if isinstance(value, list):
        return [shown(v) for v in value]
    if isinstance(value, dict):
        return {k: shown(v) for k, v in value.items()}
    return value


print(json.dumps([shown(read(p)) for p in sys.argv[1:]], ensure_ascii=False))
