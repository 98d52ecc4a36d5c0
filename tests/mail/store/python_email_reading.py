#!/usr/bin/python3
"""What Python's e-mail parser (policy.default) reads from raw messages.

  python_email_reading.py FILE...

Prints a JSON array, one object per file: "subject", "text" and "html" (the
plain and HTML bodies get_body finds, or null) and "messages", the attached
messages (message/rfc822 parts, not looked into) in MIME order, each with
its "filename" (or null), "subject" and "text".

The "big5" labels are read with the Big5-HKSCS table, as browsers and mail
clients do; Python's own big5 codec places the kana elsewhere.
"""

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


def read(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    return {"subject": None if msg["subject"] is None else str(msg["subject"]),
            "text": body(msg, "plain"),
            "html": body(msg, "html"),
            "messages": attached_messages(msg, [])}


print(json.dumps([read(p) for p in sys.argv[1:]], ensure_ascii=False))
