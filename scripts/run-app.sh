#!/usr/bin/env bash
# Starts the built program on the user's desktop.
set -euo pipefail
binary="$1"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tarno: no desktop display found (DISPLAY is not set); run 'make run' from a desktop session." >&2
  exit 1
fi
exec "$binary"
