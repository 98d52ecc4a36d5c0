#!/usr/bin/env bash
# Text correction: a 10,000-entry dictionary and the fast tables applied to a
# 1,000-character text, in microseconds per call.
set -euo pipefail
build="${1:?build folder}"
binary="$build/bench/correction/correction_bench"
if [ ! -x "$binary" ]; then
  echo "correction bench: $binary is missing; build the target correction_bench first" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work/.config" QT_QPA_PLATFORM=offscreen "$binary"
