#!/usr/bin/env bash
# Storage: with 1, 10 and 50 MB of records, the GUI thread's share of one
# small settings change and of one appended chat message, and the time until
# each is on disk.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary storage storage_bench
bench_workdir
bench_report
