#!/usr/bin/env bash
# Dictation on real desktops: milliseconds from the push-to-talk release to
# the text in a GTK field of another program, median of five, on sway (the
# virtual keyboard), on GNOME and on KDE Plasma (their portals' keyboard),
# tarno on each session's default Qt platform. Needs the desktop packages of
# scripts/install-deps.sh and the targets tarno, speech_test_fixtures and
# tarno_test_kde_keys.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bench_binary dictation-landing dictation_landing_bench
work="$(mktemp -d)"
state="$work/desktop"
cleanup() { bash "$here/tests/support/desktop-teardown.sh" "$state" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$here/tests/support/desktop-setup.sh" "$state" >/dev/null
export TARNO_BENCH_TARNO="$build/bin/tarno"
export TARNO_BENCH_SPEECH_FIXTURES="$build/tests/speech/fixtures"
export TARNO_BENCH_KDE_KEYS="$build/tests/support/tarno_test_kde_keys"
if ! bash "$here/tests/support/run-test.sh" --desktop --state "$state" -- "$binary" >"$work/log" 2>&1; then
  tail -n 40 "$work/log" >&2
  exit 1
fi
grep -E '^(landing|bench-)' "$work/log" | bench_verdicts
