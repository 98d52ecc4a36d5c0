#!/usr/bin/python3
# A stand-in for the speaker-diarization service on 127.0.0.1, on the port
# $TARNO_DIARIZATION_PORT the manager hands its script (50001 without). It
# reads its behaviour from the JSON file $FAKE_DIARIZATION_CONFIG on every
# request and records each request under $FAKE_DIARIZATION_LOG.
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

config_path = os.environ["FAKE_DIARIZATION_CONFIG"]
log_dir = os.environ["FAKE_DIARIZATION_LOG"]
counter = [0]


def config():
    with open(config_path) as f:
        return json.load(f)


def record(handler, body):
    counter[0] += 1
    n = counter[0]
    with open(os.path.join(log_dir, "%03d.body" % n), "wb") as f:
        f.write(body)
    meta = {"method": handler.command, "path": handler.path,
            "content_type": handler.headers.get("Content-Type", "")}
    with open(os.path.join(log_dir, "%03d.json.tmp" % n), "w") as f:
        json.dump(meta, f)
    os.rename(os.path.join(log_dir, "%03d.json.tmp" % n), os.path.join(log_dir, "%03d.json" % n))


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        record(self, b"")
        c = config()
        if "exit_code" in c:
            # Dies as a crashing service does, mid-conversation.
            os._exit(c["exit_code"])
        health = c.get("health", "ok")
        if health == "fail":
            self.reply(503, "")
        else:
            answer = {"status": "ok", "model_loaded": c.get("model_loaded", True)}
            if "features" in c:
                answer["features"] = c["features"]
            self.reply(200, json.dumps(answer))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record(self, body)
        c = config()
        time.sleep(c.get("post_delay", 0))
        self.reply(c.get("status", 200), c.get("body", json.dumps(
            {"success": True, "segments": [{"start": 0.0, "end": 1.5, "speaker": "SPEAKER_00", "duration": 1.5}],
             "speaker_count": 1, "total_segments": 1})))


if os.environ.get("FAKE_DIARIZATION_MARKER_OUT"):
    with open(os.environ["FAKE_DIARIZATION_MARKER_OUT"], "w") as f:
        json.dump({k: v for k, v in os.environ.items()
                   if k.lower() in ("http_proxy", "https_proxy", "all_proxy", "tarno_test_marker")}, f)
print("fake diarization service listening", flush=True)
ThreadingHTTPServer.allow_reuse_address = True
ThreadingHTTPServer(("127.0.0.1", int(os.environ.get("TARNO_DIARIZATION_PORT", "50001"))), Handler).serve_forever()
