#!/usr/bin/env bash
# Stops what desktop-setup.sh started in STATE and removes its runtime parts:
#   desktop-teardown.sh STATE
# Only the recorded PIDs are touched, and only while they still are the
# processes we started (same start time), so a stale STATE after a reboot
# cannot hit a stranger. A piece that already died is no error. Logs stay in
# STATE/logs for the post-mortem.
set -uo pipefail

state=${1:?usage: desktop-teardown.sh STATE}
[ -d "$state" ] || exit 0
pids=$state/pids

proc_field() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f"$2"; }

# Ours and not yet dead (an unreaped zombie counts as dead).
ours() {
  local pid=$1 start=$2
  [ "$(proc_field "$pid" 20)" = "$start" ] && [ "$(proc_field "$pid" 1)" != Z ]
}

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

# wait_gone TENTHS: true once every recorded process is gone.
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

if ((${#recorded[@]})); then
  signal_all TERM
  if ! wait_gone 60; then
    signal_all KILL
    wait_gone 20 || echo "desktop-teardown: some processes of $state would not exit" >&2
  fi
fi

rm -rf "$pids" "$state/run" "$state/keyring" "$state/home" "$state/env" "$state/env.new" \
  "$state"/*.conf
exit 0
