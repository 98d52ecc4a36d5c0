#!/usr/bin/env bash
# An hour-long meeting generated here (espeak-ng sentences in two voices with
# pauses of 0.5 to 4 s, joined by sox at 48 kHz) fed block by block through
# segmentation, conversion and recognition with the test model. Target:
# peak RSS at most 300 MB. Its conversion to the 16 kHz mono WAV the way the
# recorder converts (one converter, block by block), beside ffmpeg converting
# the same file, both warm and on one core: at most 1.2x ffmpeg's time. Then
# the same recording, and one twice as long, through the recorder and the
# meeting view model to the saved record, with speaker separation on and
# off: peak RSS at most 300 MB, and for 120 minutes within 1.2x of 60.
set -euo pipefail
build="${1:?build folder}"
minutes="${MEETING_BENCH_MINUTES:-60}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary meeting meeting_bench
bench_workdir

parts="$work/parts"
mkdir -p "$parts"
sentences=(
  "大家好，我们开始今天的项目例会。"
  "上周的版本已经按计划发布，用户反馈总体不错。"
  "接下来我们讨论一下下个季度的目标和分工。"
  "测试环境还有两个问题需要在周五之前解决。"
  "我建议先把性能问题排在最前面处理。"
  "市场部希望在月底之前拿到新的演示材料。"
  "这个需求的工作量可能比我们估计的要大。"
  "好的，那我们下周一再确认一次进度。"
)
voices=(cmn cmn+f3)
raw=(-t raw -r 48000 -e signed -b 16 -c 1)
for v in "${!voices[@]}"; do
  for s in "${!sentences[@]}"; do
    espeak-ng -v "${voices[$v]}" -s 170 -w "$parts/espeak.wav" "${sentences[$s]}"
    sox "$parts/espeak.wav" "${raw[@]}" "$parts/s$v-$s.raw" rate 48000
  done
done
for p in 5 10 15 20 25 30 35 40; do
  sox -n "${raw[@]}" "$parts/p$p.raw" trim 0 "$((p / 10)).$((p % 10))"
done

# A fixed sequence: two speakers taking turns, pauses between sentences.
RANDOM=7
target=$((minutes * 60 * 48000 * 2))
total=0
: >"$parts/meeting.raw"
while [ "$total" -lt "$target" ]; do
  speech="$parts/s$((RANDOM % 2))-$((RANDOM % ${#sentences[@]})).raw"
  pause="$parts/p$(((RANDOM % 8 + 1) * 5)).raw"
  cat "$speech" "$pause" >>"$parts/meeting.raw"
  total=$((total + $(stat -c %s "$speech") + $(stat -c %s "$pause")))
done
sox "${raw[@]}" "$parts/meeting.raw" "$work/meeting.wav"
rm -rf "$parts"

out="$(bench_run "$build/bench/meeting/fixtures" "$work/meeting.wav")"
echo "$out"
rss=$(echo "$out" | sed -n 's/^peak RSS (VmHWM): \([0-9.]*\) MB.*/\1/p')
bench_verdict "meeting of $minutes min through segmentation and recognition, peak RSS <= 300 MB" "${rss} MB" \
  "$(echo "$out" | sed -n 's/^wall: \([0-9.]*\) s.*/wall \1 s/p')" "$(bench_met "$rss <= 300")"
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi
out="$(HOME="$work" "${pin[@]}" "$binary" --conversion "$work/meeting.wav")"
echo "$out"
read -r ours theirs < <(echo "$out" | sed -n 's/^conversion seconds: recorder \([0-9.]*\), ffmpeg \([0-9.]*\)$/\1 \2/p')
bench_verdict "meeting conversion, recorder's path <= 1.2x ffmpeg" "${ours} s" "ffmpeg ${theirs} s" \
  "$(bench_met "$ours <= 1.2 * $theirs")"
# Through the recorder and the meeting view model, each in a process of its own.
sox "$work/meeting.wav" "$work/meeting.wav" "$work/meeting-twice.wav"
recorder_rss() { echo "$1" | sed -n 's/^recorder path peak RSS (VmHWM), diarization [a-z]*: \([0-9.]*\) MB.*/\1/p'; }
for separation in "" --separation-off; do
  once="$(bench_run --recorder-path "$build/bench/meeting/fixtures" "$work/meeting.wav" $separation)"
  echo "$once"
  twice="$(bench_run --recorder-path "$build/bench/meeting/fixtures" "$work/meeting-twice.wav" $separation)"
  echo "$twice"
  rss_once=$(recorder_rss "$once")
  rss_twice=$(recorder_rss "$twice")
  label="diarization $([ -z "$separation" ] && echo on || echo off)"
  worst=$(awk -v a="$rss_once" -v b="$rss_twice" 'BEGIN { print (a > b ? a : b) }')
  bench_verdict "meeting recorder path, $label, peak RSS <= 300 MB" "${worst} MB" \
    "$minutes min ${rss_once} MB, $((2 * minutes)) min ${rss_twice} MB" "$(bench_met "$worst <= 300")"
  bench_verdict "meeting recorder path, $label, peak RSS of $((2 * minutes)) min <= 1.2x that of $minutes min" \
    "${rss_twice} MB" "$minutes min ${rss_once} MB" "$(bench_met "$rss_twice <= 1.2 * $rss_once")"
done
# The meeting screen over 1,000 stored records: one record update on the GUI
# thread, at most 16 ms; a model's summary answer of 1 MB read well under a second.
bench_binary meeting meeting_screen_bench
out="$(bench_run)"
echo "$out"
read -r median worst < <(echo "$out" | sed -n 's/.*record update on the GUI thread \([0-9.]*\) ms median, \([0-9.]*\) ms worst.*/\1 \2/p')
bench_verdict "meeting screen, 1,000 records, one record update on the GUI thread <= 16 ms" "${worst} ms worst" \
  "median ${median} ms" "$(bench_met "$worst <= 16")"
summary=$(echo "$out" | sed -n 's/^summary answer of [0-9.]* MB: read in \([0-9.]*\) ms.*/\1/p')
bench_verdict "meeting summary answer of 1 MB read < 1000 ms" "${summary} ms" "on the GUI thread" \
  "$(bench_met "$summary < 1000")"
# A live transcription of 60 and of 120 minutes, fed faster than real time,
# each in a process of its own: peak RSS at most 300 MB and for 120 minutes
# within 1.2x of 60; the log lines per recorded minute beside it.
bench_binary meeting live_transcription_bench
live_rss() { echo "$1" | sed -n 's/^live transcription peak RSS (VmHWM): \([0-9.]*\) MB.*/\1/p'; }
live_lines() { echo "$1" | sed -n 's/^log lines per recorded minute: \([0-9.]*\) .*/\1/p'; }
live_once="$(bench_run "$minutes")"
echo "$live_once"
live_twice="$(bench_run "$((2 * minutes))")"
echo "$live_twice"
rss_once=$(live_rss "$live_once")
rss_twice=$(live_rss "$live_twice")
worst=$(awk -v a="$rss_once" -v b="$rss_twice" 'BEGIN { print (a > b ? a : b) }')
bench_verdict "live transcription, peak RSS <= 300 MB" "${worst} MB" \
  "$minutes min ${rss_once} MB, $((2 * minutes)) min ${rss_twice} MB" "$(bench_met "$worst <= 300")"
bench_verdict "live transcription, peak RSS of $((2 * minutes)) min <= 1.2x that of $minutes min" "${rss_twice} MB" \
  "$minutes min ${rss_once} MB; log lines per recorded minute $(live_lines "$live_once") and $(live_lines "$live_twice")" \
  "$(bench_met "$rss_twice <= 1.2 * $rss_once")"
