#!/usr/bin/env bash
# Markdown parsing: a 100,000-character answer (the parser's limit), block
# and inline parse, in milliseconds.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary markdown markdown_bench
bench_workdir
bench_run
