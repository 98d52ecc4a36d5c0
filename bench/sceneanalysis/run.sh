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
t0=$(now)
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$video" -vf "select='$select'" -fps_mode passthrough \
  "$work/ff%03d.png"
t1=$(now)
i=$(find "$work" -maxdepth 1 -name 'ff*.png' | wc -l)
if [ "$i" -ne "$(wc -l <"$times")" ]; then
  echo "sceneanalysis bench: ffmpeg exported $i frames, not $(wc -l <"$times")" >&2
  exit 1
fi
ffms=$(awk -v a="$t0" -v b="$t1" -v n="$i" 'BEGIN { printf "%.2f", (b - a) * 1000 / n }')

bench_run "$video" "$times" >"$work/out.txt"
ours=$(awk '$1 == "export_ms_per_frame" { print $2 }' "$work/out.txt")
hybrid=$(awk '$1 == "hybrid_ms_per_candidate" { print $2 }' "$work/out.txt")
described="$(awk '$1 == "hybrid_described" { print $2 }' "$work/out.txt") of $(awk '$1 == "hybrid_candidates" { print $2 }' "$work/out.txt") described"
echo "ffmpeg CLI, one process for the $i frames: ${ffms} ms per frame"
awk -v o="$ours" -v f="$ffms" 'BEGIN { printf "key-frame export: %.2f ms per frame, %.2fx the ffmpeg CLI\n", o, o / f }'
echo "hybrid second step: ${hybrid} ms per candidate ($described)"
bench_verdict "sceneanalysis: key-frame export <= 1.0x one ffmpeg process" \
  "$ours ms per frame ($(awk -v o="$ours" -v f="$ffms" 'BEGIN { printf "%.2f", o / f }')x)" \
  "ffmpeg select filter $ffms ms per frame" "$(bench_met "$ours <= $ffms")"
bench_verdict "sceneanalysis: hybrid second step <= 250 ms per candidate" "$hybrid ms" \
  "instant local provider, $described" "$(bench_met "$hybrid <= 250")"
