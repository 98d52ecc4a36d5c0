#!/usr/bin/env bash
# Expense core timings at 100,000 items: the exact load against Qt's reader,
# and one month's calendar and chart queries; one item's change in the list
# of 2,000 (within 16 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary expense expense_bench
bench_workdir
bench_report
bench_binary expense expense_list_bench
bench_report
