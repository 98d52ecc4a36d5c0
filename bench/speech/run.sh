#!/usr/bin/env bash
# Speech front-end speed (target: at least 1000x real time on one core) and
# the pipeline's time outside the model run. Build it in a release folder.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary speech speech_bench
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi
"${pin[@]}" "$binary" "$build/bench/speech/fixtures"
