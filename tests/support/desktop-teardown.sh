#!/usr/bin/env bash
# Stops what desktop-setup.sh started in STATE and removes its runtime parts:
#   desktop-teardown.sh [--force] STATE
# The caller leaves STATE/users; while another live ctest run still uses the
# session it keeps running (--force stops it regardless). Only the recorded
# PIDs are touched, and only while they still are the processes we started
# (same start time), so a stale STATE after a reboot cannot hit a stranger.
# A piece that already died is no error. Logs stay in STATE/logs.
set -uo pipefail

force=
if [ "${1:-}" = --force ]; then
  force=1
  shift
fi
state=${1:?usage: desktop-teardown.sh [--force] STATE}
[ -d "$state" ] || exit 0

# desktop-setup.sh holds the lock already when it calls us.
if [ -z "${_TARNO_DESKTOP_LOCKED:-}" ]; then
  _TARNO_DESKTOP_LOCKED=1 _TARNO_DESKTOP_USER=$PPID flock -o -w 120 "$state/lock" "$0" ${force:+--force} "$state" ||
    echo "desktop-teardown: $state/lock stayed busy" >&2
  exit 0
fi

pids=${state:?}/pids

proc_field() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f"$2"; }

# Ours and not yet dead (an unreaped zombie counts as dead).
ours() {
  [ -n "$2" ] && [ "$(proc_field "$1" 20)" = "$2" ] && [ "$(proc_field "$1" 1)" != Z ]
}

if [ -z "$force" ] && [ -f "$state/users" ]; then
  left=()
  while read -r pid start; do
    [ "$pid" = "${_TARNO_DESKTOP_USER:-}" ] && continue
    ours "$pid" "$start" && left+=("$pid $start")
  done <"$state/users"
  if ((${#left[@]})); then
    printf '%s\n' "${left[@]}" >"$state/users"
    echo "desktop-teardown: the session stays up for ${left[*]%% *}"
    exit 0
  fi
fi

signal_all() {
  local sig=$1 f pid start mode
  for f in "${recorded[@]}"; do
    read -r pid start mode <"$f" 2>/dev/null || continue
    ours "$pid" "$start" || continue
    if [ "$mode" = group ]; then
      kill "-$sig" -- "-$pid" 2>/dev/null || kill "-$sig" "$pid" 2>/dev/null
    else
      kill "-$sig" "$pid" 2>/dev/null
    fi
  done
}

# wait_gone TRIES: true once every recorded process is gone (TRIES × 50 ms).
wait_gone() {
  local tries=$1 f pid start mode left
  while :; do
    left=0
    for f in "${recorded[@]}"; do
      read -r pid start mode <"$f" 2>/dev/null || continue
      ours "$pid" "$start" && left=1
    done
    [ "$left" = 0 ] && return 0
    [ "$tries" -le 0 ] && return 1
    tries=$((tries - 1))
    sleep 0.05
  done
}

recorded=()
if [ -d "$pids" ]; then
  # Newest first: clients go before the buses and the display they use.
  mapfile -t recorded < <(ls -t "$pids"/* 2>/dev/null)
fi

# The sound server's readers go before the server they read from.
for reader in pulse-mic-reader pulse-blackhole-reader; do
  [ -f "$pids/$reader" ] || continue
  read -r pid start _ <"$pids/$reader" 2>/dev/null || continue
  ours "$pid" "$start" && { kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null; }
done

if ((${#recorded[@]})); then
  signal_all TERM
  if ! wait_gone 60; then
    signal_all KILL
    wait_gone 20 || echo "desktop-teardown: some processes of $state would not exit" >&2
  fi
fi

rm -rf "$pids" "${state:?}/run" "${state:?}/keyring" "${state:?}/home" "$state/env" "$state/env.new" "$state/users" \
  "$state"/*.conf
exit 0
