#!/usr/bin/env bash
# Mail store: 10,000 fetched headers saved into an empty folder, saved again,
# and paged in by a new store, against the sqlite3 shell inserting the same
# rows (target: the first save within 3x the shell); and a message nested
# 10,000 multiparts deep, parsed (target: within 500 ms).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary mail-store mail_store_bench
bench_workdir
bench_report
