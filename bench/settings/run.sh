#!/usr/bin/env bash
# Settings sheet and wizard timings on the offscreen platform. Targets: a
# keystroke in the wizard's key field within 2 ms, logged once per typed key;
# each tab switch within 50 ms.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary settings settings_bench
bench_workdir
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" XDG_CACHE_HOME="$work/.cache" \
  QT_QPA_PLATFORM=offscreen "$binary" | bench_verdicts
