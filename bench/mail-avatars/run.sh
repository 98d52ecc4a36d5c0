#!/usr/bin/env bash
# Sender avatars: lookups per second from memory, from the disk cache and
# identicons drawn, for 1,000 addresses at 40 points (no reference tool).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary mail-avatars mail_avatars_bench
bench_workdir
bench_report
