#!/usr/bin/env bash
# Push-to-talk: milliseconds from the key release to the paste keys, outside
# the speech model, with the paste's own waits included and named.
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
