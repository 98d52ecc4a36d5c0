#!/usr/bin/env bash
# Intel: one entry's keywords (<= 1 ms; reference: the same entries cut by
# ICU alone, without the lexicon) and the word cloud's first count of the
# three months on show, 900 of 3,650 entries, two thirds without stored
# keywords (<= 16 ms; reference: the count again, their keywords then kept).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary intel intel_bench
bench_workdir
bench_report
