#!/usr/bin/env bash
# Text correction: a 10,000-entry dictionary and the fast tables applied to a
# 1,000-character text, in microseconds per call; and one entry's change on
# the dictionary page over 2,000 entries (within 16 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary correction correction_bench
bench_workdir
bench_report
bench_binary correction correction_list_bench
bench_report
