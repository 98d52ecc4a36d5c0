#!/usr/bin/env bash
# A meeting of MEETING_BENCH_MINUTES (60) minutes, four espeak-ng voices
# taking turns with pauses of 0.3 to 1.1 s, short back-channel words and
# lines that start before the last one ends, 16 kHz mono as the recorder
# writes it, sent to the speaker-separation service started through the
# build's start script, on two cores. Targets: the answer in at most 1/60 of
# the meeting's length, the service's peak RSS at most 200 MB and within
# 1.2x of that for a meeting of a quarter the length; the answer's
# diarization error rate (0.25 s collar) and speaker count beside it. Then
# every spoken condition (voices alike, noise, a telephone line, a quiet
# speaker, overlaps, two to six speakers) through the built-in method: its
# error rate at most 5 % and the count right, beside its time.
set -euo pipefail
build="${1:?build folder}"
minutes="${MEETING_BENCH_MINUTES:-60}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
script="$build/share/tarno/SpeakerDiarization/start_diarization_service.sh"
if [ ! -x "$build/lib/tarno/tarno-diarization" ]; then
  echo "diarization bench: $build/lib/tarno/tarno-diarization is missing; build the target tarno-diarization first" >&2
  exit 1
fi
bench_binary diarization diarization_bench
bench_workdir

voices="$work/voices"
mkdir -p "$voices"
read -r length _ < <("$binary" meeting "$minutes" "$work/meeting.wav" "$work/meeting.turns" "$voices")
read -r quarter_length _ < <("$binary" meeting "$((minutes / 4))" "$work/quarter.wav" "$work/quarter.turns" "$voices")

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0,1); fi
# The service as the manager starts it, once its port is known to be free and
# only after it answers /health; the answer goes to $2. Prints
# "seconds peak_mb". Says why when the service cannot be reached.
separate() {
  local log="$work/service.log"
  /usr/bin/python3 - <<'PY' || exit 1
import os, socket, sys

def holder():
    """Who listens on the port, where /proc lets us see."""
    try:
        with open("/proc/net/tcp") as t:
            sockets = {f"socket:[{f[9]}]" for f in (l.split() for l in list(t)[1:])
                       if f[1].endswith(":C351") and f[3] == "0A"}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if any(os.readlink(f"/proc/{pid}/fd/{fd}") in sockets for fd in os.listdir(f"/proc/{pid}/fd")):
                    with open(f"/proc/{pid}/cmdline", "rb") as c:
                        command = c.read().replace(bytes(1), b" ").decode(errors="replace").strip()
                    return f" by PID {pid} ({command})"
            except OSError:
                continue
    except OSError:
        pass
    return ""

s = socket.socket()
# As the service binds: connections of an earlier run still closing do not count.
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", 50001))
except OSError as e:
    sys.exit(f"diarization bench: port 50001 on 127.0.0.1 is taken{holder()} ({e.strerror}); "
             "stop that service and run the bench again")
PY
  HOME="$work" XDG_CACHE_HOME="$work/.cache" XDG_DATA_HOME="$work/.local/share" \
    "${pin[@]}" /bin/bash "$script" >"$log" 2>&1 &
  local service=$!
  local status=0
  /usr/bin/python3 - "$1" "$service" "$2" "$log" <<'PY' || status=$?
import http.client, json, os, sys, time, uuid

path, pid, out, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def service_log():
    with open(log, errors="replace") as f:
        text = f.read().strip()
    return "\n".join("  | " + l for l in text.splitlines()) or "  | (nothing)"
def gone():
    # Reaped by the shell or a zombie: either way it no longer serves.
    try:
        with open(f"/proc/{pid}/stat") as s:
            return s.read().split(")")[-1].split()[0] == "Z"
    except OSError:
        return True
deadline = time.monotonic() + 30
last = "no answer"
while True:
    if gone():
        sys.exit(f"diarization bench: the service failed to start; its log:\n{service_log()}")
    try:
        c = http.client.HTTPConnection("127.0.0.1", 50001, timeout=5)
        c.request("GET", "/health")
        r = c.getresponse()
        body = r.read()
        if r.status == 200:
            break
        last = f"status {r.status}: {body[:200]!r}"
    except OSError as e:
        last = str(e)
    if time.monotonic() > deadline:
        sys.exit(f"diarization bench: the service did not answer /health within 30 s ({last}); its log:\n"
                 f"{service_log()}")
    time.sleep(0.1)
b = str(uuid.uuid4()).upper()
head = (f"--{b}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"meeting.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n").encode()
tail = f"\r\n--{b}--\r\n".encode()
def body():
    yield head
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            yield chunk
    yield tail
c = http.client.HTTPConnection("127.0.0.1", 50001, timeout=600)
start = time.monotonic()
try:
    c.request("POST", "/api/v1/diarization", body=body(),
              headers={"Content-Type": f"multipart/form-data; boundary={b}",
                       "Content-Length": str(len(head) + os.path.getsize(path) + len(tail))})
    reply = c.getresponse()
    data = reply.read()
except OSError as e:
    sys.exit(f"diarization bench: the service dropped the request ({e}); its log:\n{service_log()}")
seconds = time.monotonic() - start
if reply.status != 200:
    sys.exit(f"diarization bench: status {reply.status}: {data[:200]!r}")
with open(out, "wb") as f:
    f.write(data)
with open(f"/proc/{pid}/status") as status:
    peak = next(int(l.split()[1]) for l in status if l.startswith("VmHWM:")) / 1024
print(f"{seconds:.1f} {peak:.1f}")
PY
  kill "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  return "$status"
}
quarter_seconds="" seconds=""
read -r quarter_seconds quarter_mb < <(separate "$work/quarter.wav" "$work/quarter.json") || true
[ -n "$quarter_seconds" ] || exit 1
read -r seconds peak_mb < <(separate "$work/meeting.wav" "$work/meeting.json") || true
[ -n "$seconds" ] || exit 1
read -r der speakers voices_heard < <("$binary" score "$work/meeting.turns" "$work/meeting.json")
read -r quarter_der _ _ < <("$binary" score "$work/quarter.turns" "$work/quarter.json")
echo "meeting of $length s: answered in $seconds s (1/$(awk -v s="$seconds" -v l="$length" 'BEGIN { printf "%.0f", l / s }') of its length), $speakers of $voices_heard speakers, DER $der %, service peak RSS $peak_mb MB"
echo "meeting of $quarter_length s: answered in $quarter_seconds s, DER $quarter_der %, service peak RSS $quarter_mb MB"
bench_verdict "speaker separation of a $minutes min meeting on two cores <= 1/60 of its length" "$seconds s" \
  "$length s of audio, $speakers of $voices_heard speakers found, DER $der %" "$(bench_met "$seconds * 60 <= $length")"
bench_verdict "speaker separation service peak RSS <= 200 MB" "$peak_mb MB" "$((minutes / 4)) min: $quarter_mb MB" \
  "$(bench_met "$peak_mb <= 200")"
bench_verdict "speaker separation service peak RSS for $minutes min <= 1.2x that for $((minutes / 4)) min" "$peak_mb MB" \
  "$quarter_mb MB" "$(bench_met "$peak_mb <= 1.2 * $quarter_mb")"
bench_verdict "speaker separation of the $minutes min meeting of four: DER <= 5 % and the count right" \
  "DER $der %, $speakers of $voices_heard speakers" "in $seconds s" \
  "$(bench_met "$der <= 5 && $speakers == $voices_heard")"
"${pin[@]}" "$binary" conditions "$voices" | bench_verdicts || true
