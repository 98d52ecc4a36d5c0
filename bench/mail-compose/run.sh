#!/usr/bin/env bash
# Compose window timings offscreen: opening a reply on a 1 MB quote,
# keystrokes in 10 KB and 1 MB bodies, and attaching a 500 MB file beside cp
# of the same file (made in the private work folder and removed).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary mail-compose mail_compose_bench
bench_workdir
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/.cache" bench_run "$work" | tee "$work/out.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$work/out.txt"; }
bench_figure "mail-compose: attaching a 500 MB file" "$(value attach_mib_s) MiB/s" "cp $(value cp_mib_s) MiB/s"
bench_figure "mail-compose: keystroke p95, 1 MB body" "$(value keystroke_ms_p95_1mb) ms" \
  "10 KB body $(value keystroke_ms_p95_10kb) ms; reply on a 1 MB quote opens in $(value open_reply_ms) ms"
