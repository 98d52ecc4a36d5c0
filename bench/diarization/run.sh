#!/usr/bin/env bash
# A meeting of MEETING_BENCH_MINUTES (60) minutes, two espeak-ng voices taking
# turns with pauses of 0.3 to 2 s, 16 kHz mono as the recorder writes it,
# sent to the speaker-separation service started through the build's start
# script, on two cores. Targets: the answer in at most 1/12 of the meeting's
# length (the client waits at most 300 s), and the service's peak RSS at
# most 200 MB and within 1.2x of that for a meeting of a quarter the length.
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
bench_workdir

parts="$work/parts"
mkdir -p "$parts"
sentences=(
  "the quarterly report is due on friday afternoon"
  "we should move the meeting to next tuesday morning"
  "i think the budget needs another careful review"
  "please send me the slides before lunch today"
  "the new design looks much cleaner than before"
  "our customers asked for a faster checkout page"
)
voices=("en+m3 -p 40" "en+f3 -p 70")
raw=(-t raw -r 16000 -e signed -b 16 -c 1)
for v in "${!voices[@]}"; do
  for s in "${!sentences[@]}"; do
    # shellcheck disable=SC2086
    espeak-ng -v ${voices[$v]} -w "$parts/espeak.wav" "${sentences[$s]}"
    sox "$parts/espeak.wav" "${raw[@]}" "$parts/s$v-$s.raw"
  done
done
for p in 3 5 10 20; do
  sox -n "${raw[@]}" "$parts/p$p.raw" trim 0 "$((p / 10)).$((p % 10))"
done
pauses=(3 5 10 20)
make_meeting() { # minutes, output
  RANDOM=7
  local target=$(($1 * 60 * 16000 * 2)) total=0 speaker=0 speech pause
  : >"$parts/meeting.raw"
  while [ "$total" -lt "$target" ]; do
    # A turn of one to three sentences.
    for _ in $(seq $((RANDOM % 3 + 1))); do
      speech="$parts/s$speaker-$((RANDOM % ${#sentences[@]})).raw"
      pause="$parts/p${pauses[$((RANDOM % 4))]}.raw"
      cat "$speech" "$pause" >>"$parts/meeting.raw"
      total=$((total + $(stat -c %s "$speech") + $(stat -c %s "$pause")))
    done
    speaker=$((1 - speaker))
  done
  sox "${raw[@]}" "$parts/meeting.raw" "$2"
}
make_meeting "$minutes" "$work/meeting.wav"
make_meeting "$((minutes / 4))" "$work/quarter.wav"

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0,1); fi
# The service as the manager starts it; prints "seconds peak_mb speakers segments".
separate() {
  HOME="$work" XDG_CACHE_HOME="$work/.cache" XDG_DATA_HOME="$work/.local/share" \
    "${pin[@]}" /bin/bash "$script" >"$work/service.log" 2>&1 &
  local service=$!
  /usr/bin/python3 - "$1" "$service" <<'PY'
import http.client, json, os, sys, time, uuid

path, pid = sys.argv[1], sys.argv[2]
for _ in range(100):
    try:
        c = http.client.HTTPConnection("127.0.0.1", 50001, timeout=5)
        c.request("GET", "/health")
        if c.getresponse().status == 200:
            break
    except OSError:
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
c.request("POST", "/api/v1/diarization", body=body(),
          headers={"Content-Type": f"multipart/form-data; boundary={b}",
                   "Content-Length": str(len(head) + os.path.getsize(path) + len(tail))})
reply = c.getresponse()
data = reply.read()
seconds = time.monotonic() - start
if reply.status != 200:
    sys.exit(f"diarization bench: status {reply.status}: {data[:200]!r}")
answer = json.loads(data)
with open(f"/proc/{pid}/status") as status:
    peak = next(int(l.split()[1]) for l in status if l.startswith("VmHWM:")) / 1024
print(f"{seconds:.1f} {peak:.1f} {answer['speaker_count']} {answer['total_segments']}")
PY
  kill "$service"
  wait "$service" || true
}
read -r quarter_seconds quarter_mb _ _ < <(separate "$work/quarter.wav")
read -r seconds peak_mb speakers segments < <(separate "$work/meeting.wav")
length=$((minutes * 60))
echo "meeting of $minutes min: answered in $seconds s (1/$(awk -v s="$seconds" -v l="$length" 'BEGIN { printf "%.0f", l / s }') of its length), $speakers speakers, $segments segments, service peak RSS $peak_mb MB"
echo "meeting of $((minutes / 4)) min: answered in $quarter_seconds s, service peak RSS $quarter_mb MB"
bench_verdict "speaker separation of a $minutes min meeting on two cores <= 1/12 of its length" "$seconds s" \
  "$length s of audio, $speakers speakers found" "$(bench_met "$seconds * 12 <= $length")"
bench_verdict "speaker separation service peak RSS <= 200 MB" "$peak_mb MB" "$((minutes / 4)) min: $quarter_mb MB" \
  "$(bench_met "$peak_mb <= 200")"
bench_verdict "speaker separation service peak RSS for $minutes min <= 1.2x that for $((minutes / 4)) min" "$peak_mb MB" \
  "$quarter_mb MB" "$(bench_met "$peak_mb <= 1.2 * $quarter_mb")"
