#!/usr/bin/env bash
# A 100,000-character answer (the parser's limit) parsed and laid out as the
# chat shows it, in milliseconds, against the parse alone and Qt's own
# layout of the same text.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary markdown markdown_bench
bench_workdir
out="$(bench_run)"
echo "$out"
read -r answer parse layout < <(echo "$out" | sed -n 's/^result: //p')
bench_verdict "Markdown 100k characters parse + layout <= 3 ms" "${answer} ms" \
  "parse alone ${parse} ms, QTextDocument layout of the text ${layout} ms" "$(bench_met "$answer <= 3")"
