#!/usr/bin/env bash
# Runs every benchmark against a build folder, then prints every target with
# its figure and reference. A benchmark that fails is reported and the others
# still run.
set -uo pipefail
build="${1:?build folder}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TARNO_BENCH_SUMMARY="$(mktemp)"
export TARNO_BENCH_SUMMARY
trap 'rm -f "$TARNO_BENCH_SUMMARY"' EXIT
failed=()
for script in "$here"/*/run.sh; do
  name="$(basename "$(dirname "$script")")"
  echo "== $name"
  if ! bash "$script" "$build"; then
    failed+=("$name")
    echo "MISSED $name: the benchmark failed" >>"$TARNO_BENCH_SUMMARY"
  fi
done
echo "== every target"
cat "$TARNO_BENCH_SUMMARY"
[ "${#failed[@]}" -eq 0 ]
