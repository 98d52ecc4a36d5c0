#!/usr/bin/env bash
# Markdown parsing: a 100,000-character answer (the parser's limit), block
# and inline parse, in milliseconds.
set -euo pipefail
build="${1:?build folder}"
binary="$build/bench/markdown/markdown_bench"
if [ ! -x "$binary" ]; then
  echo "markdown bench: $binary is missing; build the target markdown_bench first" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work/.config" QT_QPA_PLATFORM=offscreen "$binary"
