#!/usr/bin/env bash
# Start-up benchmark: time from process start to the main window first on
# screen, and the main process's resident memory once idle. Runs tarno on a
# private Xvfb desktop with a fresh HOME, five times.
set -euo pipefail
build="${1:?build folder}"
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
  echo "run $i: first window exposed after ${elapsed} ms"
  if [ "$i" -eq "$runs" ]; then
    sleep 3
    rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    echo "idle resident memory: $((rss_kb / 1024)) MiB (${rss_kb} kB)"
  fi
  kill -TERM "$pid"
  wait "$pid" || true
done
echo "mean start-up to first window: $((total_ms / runs)) ms"
