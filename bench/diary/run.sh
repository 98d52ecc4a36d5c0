#!/usr/bin/env bash
# Diary: the store's load, search and month queries at 1,000 and 10,000
# entries (a month within 16 ms at 10,000), and one keystroke on the page
# over 2,000 entries (within 2 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_workdir
bench_binary diary diary_bench
bench_report
bench_binary diary diary_screen_bench
bench_report
