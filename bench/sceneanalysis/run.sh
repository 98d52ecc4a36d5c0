#!/usr/bin/env bash
# Key-frame export of 100 points grabbed from a generated 60 s 1280x720 video
# with 100 cuts, beside the ffmpeg CLI extracting the same frames
# (-ss t -frames:v 1), as a ratio (target <= 1.0); and the hybrid second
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
awk 'BEGIN { for (k = 0; k < 100; k++) printf "%.2f\n", k * 0.6 + 0.3 }' >"$times"

now() { date +%s.%N; }
t0=$(now)
i=0
while read -r t; do
  ffmpeg -nostdin -hide_banner -loglevel error -y -ss "$t" -i "$video" -frames:v 1 "$work/ff$i.png"
  i=$((i + 1))
done <"$times"
ffms=$(awk -v a="$t0" -v b="$(now)" -v n="$i" 'BEGIN { printf "%.2f", (b - a) * 1000 / n }')

bench_run "$video" "$times" >"$work/out.txt"
ours=$(awk '$1 == "export_ms_per_frame" { print $2 }' "$work/out.txt")
hybrid=$(awk '$1 == "hybrid_ms_per_candidate" { print $2 }' "$work/out.txt")
echo "ffmpeg CLI: ${ffms} ms per frame"
awk -v o="$ours" -v f="$ffms" 'BEGIN { printf "key-frame export: %.2f ms per frame, %.2fx the ffmpeg CLI\n", o, o / f }'
echo "hybrid second step: ${hybrid} ms per candidate ($(awk '$1 == "hybrid_described" { print $2 }' "$work/out.txt") of $(awk '$1 == "hybrid_candidates" { print $2 }' "$work/out.txt") described)"
awk -v o="$ours" -v f="$ffms" 'BEGIN { if (o > f) print "target missed: export above 1.0x the ffmpeg CLI" }'
awk -v h="$hybrid" 'BEGIN { if (h > 250) print "target missed: hybrid step above 250 ms per candidate" }'
