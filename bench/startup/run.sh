#!/usr/bin/env bash
# Start-up benchmark: time from process start to the main window first on
# screen, and the main process's anonymous resident memory (RssAnon) once
# idle, 3 s after the window showed. Runs tarno on a private Xvfb desktop
# with a fresh HOME, five times. Both are figures without a target.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="$build/bin/tarno"
work="$(mktemp -d)"
state="$work/desktop"
cleanup() { bash "$here/tests/support/desktop-teardown.sh" "$state" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$here/tests/support/desktop-setup.sh" "$state" >/dev/null
# shellcheck disable=SC1091
. "$state/env"

runs=5
total_ms=0
worst_anon_kb=0
anon_list=""
for i in $(seq 1 "$runs"); do
  home="$work/home$i"
  mkdir -p "$home/.config/tarno" "$work/run$i"
  chmod 700 "$work/run$i"
  echo '{"hasCompletedOnboarding": true}' > "$home/.config/tarno/defaults.json"
  start_ms=$(date +%s%3N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run$i" TARNO_BENCH_STARTUP=1 \
    "$binary" >"$work/out$i" 2>"$work/err$i" &
  pid=$!
  for _ in $(seq 1 200); do
    grep -q 'first-expose-epoch-ms' "$work/err$i" && break
    sleep 0.05
  done
  exposed_ms=$(sed -n 's/.*first-expose-epoch-ms=\([0-9]*\).*/\1/p' "$work/err$i" | head -1)
  elapsed=$((exposed_ms - start_ms))
  total_ms=$((total_ms + elapsed))
  sleep 3
  anon_kb=$(awk '$1 == "RssAnon:" { print $2 }' "/proc/$pid/status")
  rss_kb=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$pid/status")
  echo "run $i: first window exposed after ${elapsed} ms; idle anonymous memory $((anon_kb / 1024)) MiB (${anon_kb} kB; VmRSS ${rss_kb} kB)"
  if [ "$anon_kb" -gt "$worst_anon_kb" ]; then worst_anon_kb=$anon_kb; fi
  anon_list="$anon_list${anon_list:+, }$((anon_kb / 1024))"
  kill -TERM "$pid"
  wait "$pid" || true
done
mean_ms=$((total_ms / runs))
echo "mean start-up to first window: ${mean_ms} ms"
bench_figure "startup: mean start-up to first window" "${mean_ms} ms" "mean of $runs launches on a fresh HOME"
bench_figure "startup: idle anonymous memory, worst launch" "$((worst_anon_kb / 1024)) MiB" "launches: $anon_list MiB"
