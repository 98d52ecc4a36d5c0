#!/usr/bin/env bash
# Scene-change detection on generated 1080p30 H.264 videos whose cuts are
# known to the frame, against pure decoding with ffmpeg: a 10-minute video of
# 59 cuts 9–11 s apart, and a 60 s one with a cut every 3 s. For the single
# pass and the two-stage search (at the scene screen's spacings) it prints
# the cuts found within ±0.2 s, those missed and the points that are no cut,
# and the wall and processor time beside ffmpeg's decode.
# Targets: the two-stage search finds every cut the single pass finds, in
# less time than the single pass; the single pass stays within 1.2x decode.
# A user can run the detector on any file: video_bench [--two-stage] FILE.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary video video_bench
bench_workdir
bench_cache video

# make_video NAME SOURCE:FRAMES... writes $cache/NAME.mp4, each source encoded
# on its own and joined, and $cache/NAME.cuts with the time of every join.
make_video() {
  local name="$1"
  shift
  local video="$cache/$name.mp4" cuts="$cache/$name.cuts"
  if [ -s "$video" ] && [ -s "$cuts" ]; then return; fi
  local list="$cache/$name.list" total=0
  : >"$list"
  : >"$cuts"
  for part in "$@"; do
    local source="${part%%:*}" frames="${part##*:}"
    # Each source and length is encoded once and joined as often as asked.
    local file="$cache/part-$source-$frames.mp4"
    if [ ! -s "$file" ]; then
      ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$source=s=1920x1080:r=30" \
        -frames:v "$frames" -c:v libx264 -preset veryfast -pix_fmt yuv420p -r 30 "$file"
    fi
    echo "file '$file'" >>"$list"
    if [ "$total" -gt 0 ]; then awk -v f="$total" 'BEGIN { printf "%.4f\n", f / 30 }' >>"$cuts"; fi
    total=$((total + frames))
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i "$list" -c copy "$video"
}

sources=(testsrc2 mandelbrot smptehdbars gradients rgbtestsrc colorspectrum)
long=()
frames=(300 270 330 285 315 300)
for _ in $(seq 10); do
  for i in "${!sources[@]}"; do long+=("${sources[$i]}:${frames[$i]}"); done
done
make_video ten-minutes "${long[@]}"
short=()
for i in $(seq 0 19); do short+=("${sources[$((i % 6))]}:90"); done
make_video cuts-3s "${short[@]}"

now() { date +%s.%N; }
score() {
  awk -v name="$1" -v decode="$3" -v t="$4" -v cpu="$5" -v dcpu="$6" '
    FNR == NR { cut[++n] = $1; next }
    $1 == "point" { pt[++m] = $2 }
    END {
      found = 0
      for (i = 1; i <= n; i++)
        for (j = 1; j <= m; j++)
          if (!used[j] && pt[j] >= cut[i] - 0.2 && pt[j] <= cut[i] + 0.2) { used[j] = 1; found++; break }
      printf "  %-10s found %d/%d, missed %d, false %d; %.2f s (%.2fx decode), cpu %.2f s (%.2fx decode)\n",
        name, found, n, n - found, m - found, t, t / decode, cpu, cpu / dcpu
      print found > found_file
    }' found_file="$8" "$2" "$7"
}

for name in ten-minutes cuts-3s; do
  video="$cache/$name.mp4"
  t0=$(now)
  dcpu=$( { /usr/bin/time -f "%U %S" ffmpeg -nostdin -hide_banner -loglevel error -i "$video" -map 0:v:0 -f null - ; } 2>&1 | awk '{ print $1 + $2 }')
  decode=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  echo "$name: ffmpeg decode ${decode} s, cpu ${dcpu} s"
  bench_run "$video" >"$work/single.txt"
  bench_run --two-stage "$video" >"$work/two.txt"
  for run in single two; do
    t=$(awk '$1 == "seconds" { print $2 }' "$work/$run.txt")
    cpu=$(awk '$1 == "cpu_seconds" { print $2 }' "$work/$run.txt")
    score "$([ "$run" = two ] && echo two-stage || echo single)" "$cache/$name.cuts" "$decode" "$t" "$cpu" "$dcpu" "$work/$run.txt" "$work/$run.found"
  done
  single=$(awk '$1 == "seconds" { print $2 }' "$work/single.txt")
  two=$(awk '$1 == "seconds" { print $2 }' "$work/two.txt")
  cuts=$(wc -l <"$cache/$name.cuts")
  bench_verdict "video $name: single pass <= 1.2x ffmpeg's decode" \
    "$single s ($(awk -v a="$single" -v b="$decode" 'BEGIN { printf "%.2f", a / b }')x)" "ffmpeg decode $decode s" \
    "$(bench_met "$single <= 1.2 * $decode")"
  bench_verdict "video $name: two-stage finds every cut the single pass finds, in less time" \
    "$(cat "$work/two.found")/$cuts cuts in $two s" "single pass $(cat "$work/single.found")/$cuts in $single s" \
    "$(bench_met "$(cat "$work/two.found") >= $(cat "$work/single.found") && $two < $single")"
done
