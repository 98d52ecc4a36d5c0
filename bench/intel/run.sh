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
bench_run | tee "$work/out.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$work/out.txt"; }
entry=$(value keyword_ms_per_entry)
plain=$(value keyword_ms_per_entry_plain)
first=$(value cloud_first_ms)
again=$(value cloud_again_ms)
bench_verdict "keywords of one entry <= 1 ms" "${entry} ms" "ICU words alone ${plain} ms" "$(bench_met "$entry <= 1")"
bench_verdict "word cloud first computation <= 16 ms" "${first} ms" "the same again ${again} ms" \
  "$(bench_met "$first <= 16")"
