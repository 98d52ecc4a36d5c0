#!/usr/bin/env bash
# Speech front-end speed (target: at least 1000x real time on one core) and
# the pipeline's time outside the model run.
set -euo pipefail
build="${1:?build folder}"
bench="$build/bench/speech/speech_bench"
if [ ! -x "$bench" ]; then
  echo "speech bench: $bench is missing; build the release preset first" >&2
  exit 1
fi
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c 0); fi
"${pin[@]}" "$bench" "$build/bench/speech/fixtures"
