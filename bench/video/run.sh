#!/usr/bin/env bash
# Scene-change detection on a generated 10-minute 1080p30 H.264 video against
# pure decoding and ffmpeg's scene filter. Targets: single pass at most 1.2x
# the pure decode, every cut found and none extra, peak RSS flat in length.
# A user can run the detector on any file: video_bench [--two-stage] FILE.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary video video_bench
bench_workdir

bench_cache video
video="$cache/ten-minutes.mp4"
cuts="$cache/cuts.txt"
# One 60 s block: six sources, lengths in whole frames (1800 in all).
sources=(testsrc2 mandelbrot smptehdbars gradients rgbtestsrc colorspectrum)
frames=(300 270 330 285 315 300)
if [ ! -s "$video" ] || [ ! -s "$cuts" ]; then
  mkdir -p "$cache"
  list="$cache/list.txt"
  : >"$list"
  for i in "${!sources[@]}"; do
    part="$cache/part$i.mp4"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
      -i "${sources[$i]}=s=1920x1080:r=30" -frames:v "${frames[$i]}" \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -r 30 "$part"
    echo "file '$part'" >>"$list"
  done
  block="$cache/block.txt"
  : >"$block"
  for _ in $(seq 10); do cat "$list" >>"$block"; done
  ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i "$block" -c copy "$video"
  # Every segment boundary after the start is a cut.
  : >"$cuts"
  total=0
  for _ in $(seq 10); do
    for f in "${frames[@]}"; do
      if [ "$total" -gt 0 ]; then awk -v f="$total" 'BEGIN { printf "%.4f\n", f / 30 }' >>"$cuts"; fi
      total=$((total + f))
    done
  done
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

t0=$(now)
ffmpeg -nostdin -hide_banner -loglevel error -i "$video" -map 0:v:0 -f null -
decode=$(elapsed "$t0" "$(now)")
t0=$(now)
ffmpeg -nostdin -hide_banner -loglevel error -i "$video" -map 0:v:0 \
  -vf "select='gt(scene,0.3)',metadata=print:file=$work/scenes.txt" -f null -
scene=$(elapsed "$t0" "$(now)")

bench_run "$video" >"$work/single.txt"
bench_run --two-stage "$video" >"$work/two.txt"
single=$(awk '$1 == "seconds" { print $2 }' "$work/single.txt")
two=$(awk '$1 == "seconds" { print $2 }' "$work/two.txt")

echo "ffmpeg decode: ${decode} s"
echo "ffmpeg scene filter: ${scene} s"
for run in single two; do
  t=$(awk '$1 == "seconds" { print $2 }' "$work/$run.txt")
  rss=$(awk '$1 == "peak_rss_mib" { print $2 }' "$work/$run.txt")
  awk -v n="$run" -v t="$t" -v d="$decode" -v s="$scene" -v r="$rss" \
    'BEGIN { printf "%s: %.3f s, %.2fx decode, %.2fx scene filter, peak RSS %d MiB\n", n, t, t / d, t / s, r }'
done
awk -v t="$single" -v d="$decode" 'BEGIN { if (t > 1.2 * d) print "target missed: single pass above 1.2x decode" }'

# Cuts: a point within the pass's spacing after a cut finds it.
compare() {
  local name="$1" file="$2" tolerance="$3"
  awk -v tol="$tolerance" -v name="$name" '
    FNR == NR { cut[++n] = $1; next }
    $1 == "point" { pt[++m] = $2 }
    END {
      missed = ""; extra = ""
      for (i = 1; i <= n; i++) {
        hit = 0
        for (j = 1; j <= m; j++) if (pt[j] >= cut[i] - 0.001 && pt[j] <= cut[i] + tol) { hit = 1; used[j] = 1 }
        if (!hit) missed = missed " " cut[i]
      }
      for (j = 1; j <= m; j++) if (!used[j]) extra = extra " " pt[j]
      printf "%s: expected %d, found %d\n  missed:%s\n  extra:%s\n", name, n, m, missed, extra
    }' "$cuts" "$file"
}
echo "expected cuts: $(tr '\n' ' ' <"$cuts")"
compare single "$work/single.txt" 0.15
compare two-stage "$work/two.txt" 1.2
# Each window keeps one point, its largest change: the rest of what its
# candidates saw goes as duplicates or as a weaker change beside a stronger.
awk '/第一阶段发现候选节点/ { c++ } /跳过重复关键帧/ { d++ } /第二阶段精确定位/ { a++ }
  END { printf "  candidates %d, windows accepted %d, windows whose best was a duplicate %d\n", c, a, d }' "$work/two.txt"
