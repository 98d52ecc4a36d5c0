#!/usr/bin/env bash
# Mail search: the search's pass over 10,000 loaded messages with 4 KB text
# bodies, for a query with no hit, one that hits every tenth message and one
# that hits every message. Target: each run well inside the 150 ms typing
# pause.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary mail-search mail_search_bench
bench_workdir
bench_report
