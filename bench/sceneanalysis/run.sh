#!/usr/bin/env bash
# Key-frame export of 100 points grabbed from a generated 60 s 1280x720 video
# with 100 cuts, beside one ffmpeg process exporting the same frames (a
# select filter on the frame times: the first frame at or after each point,
# as a seek to it gives), as a ratio (target <= 1.0); and the hybrid second
# step's time per candidate outside the model against an instant local
# provider (target <= 250 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary sceneanalysis sceneanalysis_bench
bench_workdir

bench_cache sceneanalysis
video="$cache/hundred-cuts.mp4"
times="$cache/times.txt"
# 100 segments of 0.6 s, each a different flat tone: 99 cuts inside, the
# points in the middle of each segment.
if [ ! -s "$video" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "color=c=black:s=1280x720:r=30:d=60,format=gray,geq=lum='mod(floor(T/0.6)*37+20\,256)',format=yuv420p" \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p "$video"
fi
first=0.3
step=0.6
points=100
awk -v n="$points" -v a="$first" -v d="$step" 'BEGIN { for (k = 0; k < n; k++) printf "%.2f\n", k * d + a }' >"$times"

now() { date +%s.%N; }
# The frame whose time first reaches a point: the one after which more
# points lie behind than before it. (A term per point nests too deep for
# ffmpeg's expression reader.)
behind() { echo "min(floor(($1-$first)/$step)+1,$points)"; }
select="gte(t,$first)*(isnan(prev_pts)+gt($(behind t),$(behind "prev_pts*TB")))"
# Three turns, ffmpeg then ours in each, the medians compared: on a shared
# machine one turn of either can be slowed by what else runs.
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ffruns=()
ourruns=()
for turn in 1 2 3; do
  rm -f "$work"/ff*.png
  t0=$(now)
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$video" -vf "select='$select'" -fps_mode passthrough \
    "$work/ff%03d.png"
  t1=$(now)
  i=$(find "$work" -maxdepth 1 -name 'ff*.png' | wc -l)
  if [ "$i" -ne "$(wc -l <"$times")" ]; then
    echo "sceneanalysis bench: ffmpeg exported $i frames, not $(wc -l <"$times")" >&2
    exit 1
  fi
  ffruns+=("$(awk -v a="$t0" -v b="$t1" -v n="$i" 'BEGIN { printf "%.2f", (b - a) * 1000 / n }')")
  bench_run "$video" "$times" >"$work/out.txt"
  ourruns+=("$(awk '$1 == "export_ms_per_frame" { print $2 }' "$work/out.txt")")
done
echo "key-frame export, three turns: ffmpeg ${ffruns[*]} ms per frame; ours ${ourruns[*]} ms per frame"
ffms=$(median3 "${ffruns[@]}")
ours=$(median3 "${ourruns[@]}")
hybrid=$(awk '$1 == "hybrid_ms_per_candidate" { print $2 }' "$work/out.txt")
described="$(awk '$1 == "hybrid_described" { print $2 }' "$work/out.txt") of $(awk '$1 == "hybrid_candidates" { print $2 }' "$work/out.txt") described"
echo "ffmpeg CLI, one process for the $i frames: ${ffms} ms per frame (median)"
awk -v o="$ours" -v f="$ffms" 'BEGIN { printf "key-frame export: %.2f ms per frame (median), %.2fx the ffmpeg CLI\n", o, o / f }'
echo "hybrid second step: ${hybrid} ms per candidate ($described)"
bench_verdict "sceneanalysis: key-frame export <= 1.0x one ffmpeg process" \
  "$ours ms per frame ($(awk -v o="$ours" -v f="$ffms" 'BEGIN { printf "%.2f", o / f }')x)" \
  "ffmpeg select filter $ffms ms per frame" "$(bench_met "$ours <= $ffms")"
bench_verdict "sceneanalysis: hybrid second step <= 250 ms per candidate" "$hybrid ms" \
  "instant local provider, $described" "$(bench_met "$hybrid <= 250")"

# A two-hour 96x54 video with a hard cut every 2.5 to 5 s (a 30 s cycle of
# eight flat tones, looped by copying so that it is made in a moment), and
# its first ten minutes: the scene-analysis screen's default analysis of each
# at 800x600, its time against a plain decode of the same file (target <=
# 1.5x), the GUI's worst stall while points arrive (target <= 50 ms), and
# peak memory (target: the two-hour run within 1.2x of the ten-minute run).
bench_binary sceneanalysis sceneanalysis_long_bench
cycle="$cache/cycle.mp4"
if [ ! -s "$cycle" ]; then
  inputs=()
  graph=""
  n=0
  for part in 0x202020:3 0xa0a0a0:4 0x505050:2.5 0xe0e0e0:5 0x303030:3.5 0x909090:4.5 0x606060:3 0xc8c8c8:4.5; do
    inputs+=(-f lavfi -i "color=c=${part%%:*}:s=96x54:r=25:d=${part##*:}")
    graph+="[$n:v]"
    n=$((n + 1))
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y "${inputs[@]}" -filter_complex "${graph}concat=n=$n:v=1:a=0" \
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p "$cycle"
fi
for minutes in 10 120; do
  long="$cache/long-$minutes.mp4"
  if [ ! -s "$long" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop $((minutes * 2 - 1)) -i "$cycle" -c copy "$long"
  fi
done
long="$cache/long-120.mp4"
t0=$(now)
ffmpeg -nostdin -hide_banner -loglevel error -i "$long" -f null -
t1=$(now)
decode=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
bench_run "$cache/long-10.mp4" >"$work/short.txt"
bench_run "$long" >"$work/long.txt"
figure() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
detect=$(figure detect_s "$work/long.txt")
stall=$(figure worst_stall_ms "$work/long.txt")
peak=$(figure peak_mib "$work/long.txt")
short_peak=$(figure peak_mib "$work/short.txt")
echo "two hours: $(figure points "$work/long.txt") points in ${detect} s (plain decode ${decode} s), worst stall ${stall} ms, peak ${peak} MiB; ten minutes: peak ${short_peak} MiB"
bench_verdict "sceneanalysis: two-hour analysis <= 1.5x a plain decode" \
  "${detect} s ($(awk -v a="$detect" -v b="$decode" 'BEGIN { printf "%.2f", a / b }')x)" \
  "ffmpeg decode to null ${decode} s" "$(bench_met "$detect <= 1.5 * $decode")"
bench_verdict "sceneanalysis: GUI stall while points arrive <= 50 ms" "${stall} ms" \
  "5 ms ticks on the GUI thread" "$(bench_met "$stall <= 50")"
bench_verdict "sceneanalysis: two-hour peak memory <= 1.2x the ten-minute run's" "${peak} MiB" \
  "ten minutes ${short_peak} MiB" "$(bench_met "$peak <= 1.2 * $short_peak")"
