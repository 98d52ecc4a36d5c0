#!/usr/bin/env bash
# Runs one test command with its own HOME and XDG folders.
#   run-test.sh --logic|--desktop --state DIR -- command args...
# --logic runs on Qt's offscreen platform with no display and no session bus;
# --desktop uses the Xvfb/D-Bus session that desktop-setup.sh started in DIR.
set -euo pipefail

mode=--logic
state=
while [ $# -gt 0 ]; do
  case "$1" in
    --logic|--desktop) mode="$1"; shift ;;
    --state) state="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "run-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

root="$(mktemp -d "${TMPDIR:-/tmp}/tarno-test.XXXXXX")"
chmod 700 "$root"
cleanup() { [ -n "${TARNO_KEEP_TEST_HOME:-}" ] || rm -rf "$root"; }
trap cleanup EXIT

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export TMPDIR="$root/tmp"
mkdir -p "$TMPDIR"

# Desktop variables that would switch Qt or QtKeychain to other backends.
unset KDE_FULL_SESSION KDE_SESSION_VERSION XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID
unset WAYLAND_DISPLAY PULSE_SERVER QT_NO_GLIB
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export TARNO_TEST=1
export TARNO_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

if [ "$mode" = --desktop ]; then
  if [ -z "$state" ] || [ ! -f "$state/env" ]; then
    echo "run-test.sh: the desktop fixture is not running (no $state/env)" >&2
    exit 1
  fi
  # shellcheck disable=SC1091
  . "$state/env"
  export TARNO_TEST_DESKTOP="$state"
else
  unset DISPLAY
  export QT_QPA_PLATFORM=offscreen
  # A session bus that cannot exist, so nothing autolaunches a stray one.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-session-bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/no-system-bus"
fi

if [ -n "$state" ]; then
  export TARNO_TEST_BUILD_DIR="$(dirname "$state")"
  export TARNO_TEST_ARTIFACTS="$TARNO_TEST_BUILD_DIR/test-artifacts"
  mkdir -p "$TARNO_TEST_ARTIFACTS"
fi

"$@"
