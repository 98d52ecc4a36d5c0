#!/usr/bin/env bash
# Mail screen timings on a private Xvfb (the web engine needs a display):
# the message list scrolled end to end over a folder of 10,000 messages, its
# worst frame <= 50 ms (reference: the most GUI-thread processor time one
# frame took, and the mean frame), then the mail bodies.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary mail-views mail_views_bench
bench_workdir
display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" > /dev/null 2>&1 && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" XDG_CACHE_HOME="$work/.cache" \
  XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$binary" | tee "$work/out.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$work/out.txt"; }
rows=$(value scroll_rows)
worst=$(value scroll_frame_ms_max)
bench_verdict "mail list scrolling 10,000 rows, worst frame <= 50 ms" "${worst} ms over ${rows} rows" \
  "worst frame's own processor time $(value scroll_frame_cpu_ms_max) ms, mean frame $(value scroll_frame_ms_mean) ms" \
  "$(bench_met "$rows >= 10000 && $worst <= 50")"
