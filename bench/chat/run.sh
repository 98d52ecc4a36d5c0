#!/usr/bin/env bash
# Chat: one session renamed, added or deleted in the page's session column
# over the store's 1,000 sessions (within 16 ms on the GUI thread).
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary chat chat_session_list_bench
bench_workdir
bench_report
