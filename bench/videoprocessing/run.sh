#!/usr/bin/env bash
# One processing run (both frames, WAV audio, scene changes) of a generated
# 60 s 1280x720 video through the single-video view model: time per step and
# peak RSS; a batch of six such videos through the batch view model: total
# time and peak RSS; and the ffmpeg CLI making the same files (two frames,
# WAV, scene filter), as a ratio. Targets: batch peak RSS at most 1.3x one
# video's; batch time at most 1.1x six single runs. And one video's change in
# the batch list screen over 2,000 (within 16 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary videoprocessing videoprocessing_bench
bench_workdir

bench_cache videoprocessing
video="$cache/minute.mp4"
# Six 10 s segments of different sources (five cuts) over a steady tone.
if [ ! -s "$video" ]; then
  sources=(testsrc2 smptehdbars gradients rgbtestsrc colorspectrum testsrc)
  inputs=()
  chain=""
  for i in "${!sources[@]}"; do
    inputs+=(-f lavfi -i "${sources[$i]}=s=1280x720:r=30:d=10")
    chain="$chain[$i:v]"
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y "${inputs[@]}" \
    -f lavfi -i "sine=f=440:sample_rate=48000:d=60" \
    -filter_complex "${chain}concat=n=${#sources[@]}:v=1:a=0,format=yuv420p[v]" \
    -map "[v]" -map "${#sources[@]}:a" -c:v libx264 -preset veryfast -c:a aac -b:a 128k -shortest "$video"
fi
videos=()
for i in 1 2 3 4 5 6; do
  copy="$cache/video$i.mp4"
  [ -s "$copy" ] || cp "$video" "$copy"
  videos+=("$copy")
done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# The ffmpeg CLI making the same files: first and last frame, WAV, scene filter.
t0=$(now)
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$video" -frames:v 1 "$work/ff-first.png"
ffmpeg -nostdin -hide_banner -loglevel error -y -sseof -1 -i "$video" -update 1 "$work/ff-last.png"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$video" -vn -c:a pcm_s16le "$work/ff.wav"
ffmpeg -nostdin -hide_banner -loglevel error -i "$video" -map 0:v:0 \
  -vf "select='gt(scene,0.3)',metadata=print:file=$work/ff-scenes.txt" -f null -
ffcli=$(elapsed "$t0" "$(now)")

# Six single runs, each in a process of its own.
singles=0
single_rss=0
for i in "${!videos[@]}"; do
  bench_run single "${videos[$i]}" "$work/single$i" >"$work/single$i.txt"
  singles=$(awk -v a="$singles" -v b="$(value seconds "$work/single$i.txt")" 'BEGIN { printf "%.3f", a + b }')
  single_rss=$(awk -v a="$single_rss" -v b="$(value peak_rss_mib "$work/single$i.txt")" 'BEGIN { print (b > a ? b : a) }')
done
bench_run batch "$work/batch" "${videos[@]}" >"$work/batch.txt"
batch=$(value seconds "$work/batch.txt")
batch_rss=$(value peak_rss_mib "$work/batch.txt")
one=$(value seconds "$work/single0.txt")

echo "one video: $one s, peak RSS $(value peak_rss_mib "$work/single0.txt") MiB, $(value scene_points "$work/single0.txt") scene changes"
awk '$1 == "step_ms" { printf "  %s: %.1f ms\n", $2, $3 }' "$work/single0.txt"
echo "ffmpeg CLI, same files: $ffcli s"
awk -v o="$one" -v f="$ffcli" 'BEGIN { printf "one video: %.2fx the ffmpeg CLI\n", o / f }'
echo "peak RSS before the run starts: one video $(value settled_peak_rss_mib "$work/single0.txt") MiB, batch $(value settled_peak_rss_mib "$work/batch.txt") MiB (information and previews loaded)"
echo "resident before the run starts: one video $(value settled_rss_mib "$work/single0.txt") MiB, batch $(value settled_rss_mib "$work/batch.txt") MiB"
echo "six single runs: $singles s, highest peak RSS $single_rss MiB"
awk -v b="$batch" -v s="$singles" -v r="$batch_rss" -v o="$single_rss" \
  'BEGIN { printf "batch of six: %.3f s (%.2fx six single runs), peak RSS %d MiB (%.2fx one video)\n", b, b / s, r, r / o }'
bench_verdict "videoprocessing: batch of six peak RSS <= 1.3x one video's" \
  "$batch_rss MiB ($(awk -v r="$batch_rss" -v o="$single_rss" 'BEGIN { printf "%.2f", r / o }')x)" \
  "one video's highest $single_rss MiB" "$(bench_met "$batch_rss <= 1.3 * $single_rss")"
bench_verdict "videoprocessing: batch of six <= 1.1x six single runs" \
  "$batch s ($(awk -v b="$batch" -v s="$singles" 'BEGIN { printf "%.2f", b / s }')x)" \
  "six single runs $singles s; the ffmpeg CLI $ffcli s for one" "$(bench_met "$batch <= 1.1 * $singles")"
# The batch list screen: one video's change over 2,000 (within 16 ms).
bench_binary videoprocessing batch_list_bench
bench_report
