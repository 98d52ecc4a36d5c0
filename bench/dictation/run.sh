#!/usr/bin/env bash
# Push-to-talk: milliseconds from the key release to the paste keys, outside
# the speech model, with the paste's own waits included and named; and one
# dictation added or removed on the voice input page over 2,000 (within 16 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary dictation dictation_bench
bench_workdir
if ! bench_run "$work/result" >"$work/log" 2>&1; then
  tail -n 20 "$work/log" >&2
  exit 1
fi
cat "$work/result"
beyond=$(awk '/beyond the fixed waits:/ { print $5 }' "$work/result")
total=$(awk '$1 == "total:" { print $2 }' "$work/result")
bench_verdict "dictation: key release to paste keys <= 5 ms beyond the fixed waits" "$beyond ms" \
  "total $total ms with the paste's 3 x 50 ms settle waits" "$(bench_met "$beyond <= 5")"
bench_binary dictation voice_history_list_bench
bench_report
