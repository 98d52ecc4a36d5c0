#!/usr/bin/env bash
# Speech front-end speed (target: at least 2500x real time on one core, in
# the CPU time of the thread, beside the filter bank alone measured the same
# way) and the pipeline's time outside the model run. Build it in a release
# folder.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary speech speech_bench
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi
out="$("${pin[@]}" "$binary" "$build/bench/speech/fixtures")"
echo "$out"
read -r front fbank < <(echo "$out" | sed -n 's/^real time: front end \([0-9]*\), filter bank alone \([0-9]*\)$/\1 \2/p')
bench_verdict "speech front end >= 2500x real time, one core" "${front}x" "filter bank alone ${fbank}x" \
  "$(bench_met "$front >= 2500")"
