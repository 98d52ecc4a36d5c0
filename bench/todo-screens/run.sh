#!/usr/bin/env bash
# To-do screen timings on the offscreen platform.
set -euo pipefail
build="${1:?build folder}"
# shellcheck source=../lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
bench_binary todo-screens todo_screens_bench
bench_workdir
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share" XDG_CACHE_HOME="$work/.cache" \
  QT_QPA_PLATFORM=offscreen "$binary"
