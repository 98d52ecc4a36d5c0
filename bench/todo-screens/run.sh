#!/usr/bin/env bash
# To-do screen timings on the offscreen platform: the quadrant view's first
# paint with 2,000 items on 4 x 6 boards (<= 100 ms; reference: the list's
# first paint with 5,000 items, measured the same way). Both come after the
# font system's first use, paid on two sidebar rows as the program has
# painted them before the to-do page opens (see TodoScreensBench.cpp). And
# one to-do's change in the list of 2,000 (within 16 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary todo-screens todo_screens_bench
bench_workdir
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" XDG_CACHE_HOME="$work/.cache" \
  QT_QPA_PLATFORM=offscreen "$binary" | tee "$work/out.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$work/out.txt"; }
quadrant=$(value quadrant_first_paint_ms)
list=$(value list_first_paint_ms)
bench_verdict "quadrant view, 2,000 items, first paint <= 100 ms" "${quadrant} ms" \
  "list of 5,000 items ${list} ms" "$(bench_met "$quadrant <= 100")"
bench_binary todo-screens todo_list_bench
bench_report
